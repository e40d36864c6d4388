// Straight to ALSA, as on a box without a sound server: through a card that plays as a card does,
// a sound is played whole and in order, through ALSA's plug-in or to a card that takes 16-bit
// samples only, and the card is let go once the output idles; a thread held up past what the card
// had queued is heard as a break, and the card plays on after it. A card another program holds is
// said to be in use, and is played to once it is let go. A sound cut off by the next fades out
// under its start.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"
#include "audio/CutFade.h"
#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/AlsaCard.h"
#include "tests/support/SoundFolder.h"

namespace {

// Where AHeard first reaches ALevel, from AFrom on; its size when it does not.
std::size_t FirstAt(const std::vector<std::int16_t>& AHeard, int ALevel, std::size_t AFrom = 0)
{
    const auto from = AHeard.begin() + std::ptrdiff_t(std::min(AFrom, AHeard.size()));
    return std::size_t(std::find_if(from, AHeard.end(), [&](std::int16_t ASample) { return std::abs(ASample) >= ALevel; }) -
                       AHeard.begin());
}

}  // namespace

class AlsaOutput : public testing::TestWithParam<bool> {};

TEST_P(AlsaOutput, ASoundIsPlayedWholeAndInOrderAndTheCardIsLetGoOnceTheOutputIdles)
{
    SoundFolder folder;
    // Shorter than what a sound has converted before it starts: what is played is the output's
    // alone, however busy the machine is.
    const std::vector<float> tone = folder.Add("a.wav", tones::ToneOf('a', 0.15));
    AlsaCard card(folder.Path(), GetParam());
    setenv("SDL_AUDIODRIVER", "alsa", 1);

    ASSERT_TRUE(PlaySoundA("a.wav", nullptr, SND_FILENAME));
    // The tone's samples as the card takes them, 16-bit; its first loud one marks where it starts.
    const auto expected = [&](std::size_t AAt) { return double(tone[AAt]) * 32767.0; };
    std::size_t loud = 0;
    while (std::abs(expected(loud)) < 1000)
        ++loud;
    const auto written = [](const AlsaCard::State& AState) { return AlsaCard::Written(AState.Played); };
    ASSERT_TRUE(card.WaitFor([&](const AlsaCard::State& AState) {
        const auto heard = written(AState);
        const std::size_t at = FirstAt(heard, 1000);
        return at < heard.size() && heard.size() >= at - loud + tone.size();
    })) << "the tone was not played to its end";
    const auto heard = written(card.Now());
    const std::size_t start = FirstAt(heard, 1000) - loud;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < tone.size(); ++i)
        wrong += std::abs(double(heard[start + i]) - expected(i)) > 2.0;
    EXPECT_EQ(wrong, 0u) << "of " << tone.size() << " frames, played from frame " << start;

    // 3 s after the sound the card is free again, for other programs, and to sleep.
    EXPECT_TRUE(card.WaitFor([](const AlsaCard::State& AState) { return AState.Closed == 1; }))
        << "the output kept the card open";
    EXPECT_EQ(card.Now().Opened, 1);
}

INSTANTIATE_TEST_SUITE_P(Card, AlsaOutput, testing::Values(true, false), [](const auto& AInfo) {
    return AInfo.param ? std::string("ThroughAlsasPlugIn") : std::string("StraightToACardThatTakes16BitsOnly");
});

TEST(AlsaOutputCut, ANewSoundIsPlayedFromItsFirstFrameWithTheOneItCutsOffFadingOutUnderIt)
{
    SoundFolder folder;
    const std::vector<float> low = folder.Add("a.wav", tones::ToneOf('a', 2.0));
    const std::vector<float> high = folder.Add("m.wav", tones::ToneOf('m', 0.25));
    AlsaCard card(folder.Path(), false);  // the output's own 16-bit samples, as it rounds them
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    const auto card16 = [](float ASample) { return int(std::lrint(double(ASample) * 32767.0)); };
    // Where AFrames' first 10 ms are written, from AFrom on.
    const auto find = [&](const std::vector<std::int16_t>& AWritten, const std::vector<float>& AFrames,
                          std::size_t AFrom) {
        for (std::size_t at = AFrom; at + 480 <= AWritten.size(); ++at) {
            std::size_t i = 0;
            while (i < 480 && std::abs(AWritten[at + i] - card16(AFrames[i])) <= 1)
                ++i;
            if (i == 480)
                return at;
        }
        return AWritten.size();
    };
    const std::size_t fade = CutFade::Frames(AlsaCard::Rate);
    const std::vector<float> rest(high.begin() + std::ptrdiff_t(fade), high.end());

    ASSERT_TRUE(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME));
    std::size_t lowAt = 0;
    ASSERT_TRUE(card.WaitFor([&](const AlsaCard::State& AState) {
        const auto written = AlsaCard::Written(AState.Played);
        lowAt = find(written, low, 0);
        return lowAt < written.size() && written.size() >= lowAt + low.size() / 10;
    }));
    ASSERT_TRUE(PlaySoundA("m.wav", nullptr, SND_ASYNC | SND_FILENAME));
    std::vector<std::int16_t> written;
    std::size_t restAt = 0;
    EXPECT_TRUE(card.WaitFor([&](const AlsaCard::State& AState) {
        written = AlsaCard::Written(AState.Played);
        restAt = find(written, rest, lowAt + fade);
        return restAt < written.size() && written.size() >= restAt + rest.size();
    })) << "the new tone was not played";
    ASSERT_LT(restAt, written.size());

    const std::size_t at = restAt - fade;
    const std::size_t into = at - lowAt;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < into; ++i)
        wrong += std::abs(written[lowAt + i] - card16(low[i])) > 1;
    EXPECT_EQ(wrong, 0u) << "the low tone was not played whole up to the cut, at frame " << into;
    wrong = 0;
    for (std::size_t i = 0; i < high.size(); ++i) {
        const float under = i < fade ? low[into + i] * CutFade::Gain(i, fade) : 0.0f;
        wrong += std::abs(written[at + i] - card16(high[i] + under)) > 1;
    }
    EXPECT_EQ(wrong, 0u) << "of the new tone's " << high.size() << " frames, with the low one fading out under it";
    int own = 0, cut = 0;
    for (const auto* tone : {&low, &high})
        for (std::size_t i = 1; i < tone->size(); ++i)
            own = std::max(own, std::abs(card16((*tone)[i]) - card16((*tone)[i - 1])));
    for (std::size_t i = at; i <= at + fade; ++i)
        cut = std::max(cut, std::abs(written[i] - written[i - 1]));
    EXPECT_LE(cut, own + 1) << "a step at the cut";  // one for the mix's own rounding
}

TEST(AlsaOutputHeldUp, TheCardPlaysOnAfterTheThreadThatFeedsItWasHeldUpPastWhatItHadQueued)
{
    SoundFolder folder;
    AlsaCard card(folder.Path(), true);
    // A steady level, and one period that comes 100 ms late: far more than the card holds.
    std::atomic<int> periods = 0;
    const AudioDevice::FillFunction fill = [](void* AUser, float* AOut, std::size_t ASamples) {
        if ((*static_cast<std::atomic<int>*>(AUser))++ == 40)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::fill(AOut, AOut + ASamples, 0.25f);
    };
    std::string why;
    auto device = OpenAlsaAudioDevice(AlsaCard::Rate, 2, fill, &periods, why);
    ASSERT_TRUE(device) << why;

    // A silence of 50 ms or more, and half a second of the level after it.
    const auto playedOn = [](const AlsaCard::State& AState) {
        const auto heard = AlsaCard::Heard(AState.Played);
        std::size_t at = FirstAt(heard, 1);
        while (at < heard.size()) {
            const std::size_t silent = std::size_t(
                std::find(heard.begin() + std::ptrdiff_t(at), heard.end(), 0) - heard.begin());
            const std::size_t back = FirstAt(heard, 1, silent);
            if (back < heard.size() && back - silent >= AlsaCard::Rate / 20)
                return std::count(heard.begin() + std::ptrdiff_t(back), heard.end(), 0) + AlsaCard::Rate / 2 <=
                       std::ptrdiff_t(heard.size() - back);
            at = back;
        }
        return false;
    };
    EXPECT_TRUE(card.WaitFor(playedOn)) << "no break as long as the hold-up, or the card did not play on after it";
    EXPECT_FALSE(device->Gone());

    device.reset();
    EXPECT_TRUE(card.WaitFor([](const AlsaCard::State& AState) { return AState.Closed == 1; }));
}

TEST(AlsaOutputHeldByAnother, ACardInUseIsSaidToBeAndOpensOnceItIsLetGo)
{
    SoundFolder folder;
    AlsaCard card(folder.Path(), true, true);
    const AudioDevice::FillFunction quiet = [](void*, float* AOut, std::size_t ASamples) {
        std::fill(AOut, AOut + ASamples, 0.0f);
    };
    std::string why;
    auto first = OpenAlsaAudioDevice(AlsaCard::Rate, 2, quiet, nullptr, why);
    ASSERT_TRUE(first) << why;

    std::string whySecond;
    EXPECT_FALSE(OpenAlsaAudioDevice(AlsaCard::Rate, 2, quiet, nullptr, whySecond));
    EXPECT_EQ(whySecond.rfind("ALSA device 'default' is in use by another program", 0), 0u) << whySecond;
    EXPECT_NE(whySecond.find("give each program a card of its own (ALSA_CARD)"), std::string::npos) << whySecond;

    first.reset();
    EXPECT_TRUE(OpenAlsaAudioDevice(AlsaCard::Rate, 2, quiet, nullptr, why)) << why;
}
