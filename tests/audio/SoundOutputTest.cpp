#include <sndfile.h>
#include <thread>

#include <gtest/gtest.h>

#include "audio/CutFade.h"
#include "audio/SoundOutput.h"
#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/EngineEnd.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

namespace {

std::size_t OutputSize()
{
    return DiskAudio::Written().size();
}

}  // namespace

TEST(SoundOutput, LetsGoOfTheAudioDeviceAfterAFewIdleSeconds)
{
    SoundFolder folder;
    const auto sound = folder.Add("a.wav", tones::ToneOf('a', 0.05));
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeard(sound));

    // An open output writes silence on and on; a released one writes nothing.
    EXPECT_TRUE(PumpUntil([] {
        const std::size_t before = OutputSize();
        PumpFor(200ms);
        return OutputSize() == before;
    }, SoundOutput::IdleRelease + 5s));
}

TEST(SoundOutput, ASoundPlayedBeforeThatOvertakesAFirstPlayIsTheOneHeard)
{
    SoundFolder folder;
    const auto before = folder.Add("a.wav", tones::ToneOf('a', 0.05));
    const auto slower = folder.Add("b.wav", tones::ToneOf('b', 30.0));  // decoded whole before it starts
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeard(before));
    const std::size_t from = output.Heard().size();

    // 'a' now starts from this thread, while the sound thread is still busy decoding 'b'.
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    std::this_thread::sleep_for(2ms);
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    std::optional<std::size_t> at;
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<float> heard = output.Heard();
        at = DiskAudio::Find(heard, before, from);
        return at && DiskAudio::HeardFrames(heard, *at, before) == before.size();
    }));
    PumpFor(300ms);
    std::vector<float> heard = output.Heard();
    EXPECT_TRUE(DiskAudio::Silent(heard, *at + before.size(), heard.size())) << "the older sound started after the newer";
}

TEST(SoundOutput, RefusesSampleRatesNoRealSoundHas)
{
    // A few KB declaring 1 Hz would be an hour of output: such a file is no sound at all.
    SoundFolder folder;
    for (int rate : {1, 4, 999}) {
        tones::WriteWav(folder.Path() + "/slow.wav", std::vector<float>(3000, 0.5f), SF_FORMAT_PCM_16, 1, rate);
        EXPECT_EQ(PlaySoundA("slow.wav", nullptr, SND_ASYNC | SND_FILENAME), 0) << rate << " Hz";
    }
    tones::WriteWav(folder.Path() + "/slow.wav", std::vector<float>(3000, 0.5f), SF_FORMAT_PCM_16, 1, 1000);
    EXPECT_EQ(PlaySoundA("slow.wav", nullptr, SND_ASYNC | SND_FILENAME), 1) << "1000 Hz";
}

TEST(SoundOutput, AFirstPlayIsConvertedWholeLongBeforeItEnds)
{
    // Converted only just ahead of the output, a busy machine could leave the output waiting.
    SoundFolder folder;
    const auto sound = folder.Add("long.wav", tones::ToneOf('e', 10.0));
    const SoundFileIdentity file = SoundFileIdentity::Of("long.wav").value();
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(PumpUntil([&] {
        auto kept = SoundOutput::Instance().Cache().Find(file);
        return kept && kept->Channels == 2;  // in the output's format, so converted to the end
    }));
    std::vector<float> heard = output.Heard();
    const auto at = DiskAudio::Find(heard, sound);
    EXPECT_LT(at ? DiskAudio::HeardFrames(heard, *at, sound) : 0, sound.size() / 2);
}

TEST(SoundOutput, AStreamedSoundIsHeardWholeSampleForSample)
{
    // Too long to keep in memory (more than 20 s of stereo): read from its file as it plays.
    SoundFolder folder;
    const auto sound = folder.Add("stream.wav", tones::ToneOf('g', 23.0), 2);
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("stream.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    EXPECT_TRUE(PumpUntil([&] {
        std::vector<float> heard = output.Heard();
        auto at = DiskAudio::Find(heard, sound);
        return at && DiskAudio::HeardFrames(heard, *at, sound) == sound.size();
    }, 60s));
}

TEST(SoundOutput, ANewSoundCutsTheOneBeforeWithoutAClickFadingItOutUnderItsStart)
{
    // The new tone moves faster than the cut one fades, so nothing at the cut steps further than
    // the tones do of themselves; a hard cut steps from wherever the low tone was, up to 0.5.
    SoundFolder folder;
    const auto low = folder.Add("a.wav", tones::ToneOf('a', 2.0));
    const auto high = folder.Add("m.wav", tones::ToneOf('m', 0.25));
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<float> heard = output.Heard();
        const auto at = DiskAudio::Find(heard, low);
        return at && DiskAudio::HeardFrames(heard, *at, low) >= low.size() / 10;
    }));
    ASSERT_EQ(PlaySoundA("m.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);

    std::vector<float> heard;
    std::optional<std::size_t> at;
    const std::size_t after = std::size_t(tones::SampleRate) / 10;
    EXPECT_TRUE(PumpUntil([&] {
        heard = output.Heard();
        at = DiskAudio::FindCut(heard, low, high);
        return at && heard.size() >= *at + high.size() + after;
    })) << "the new tone was not heard from its first frame with the low one fading out under it";
    ASSERT_TRUE(at);
    const std::size_t fade = CutFade::Frames(tones::SampleRate);
    std::size_t wrong = 0;
    for (std::size_t i = fade; i < high.size(); ++i)
        wrong += heard[*at + i] != high[i];
    EXPECT_EQ(wrong, 0u) << "after the fade, the new tone alone is heard, bit for bit";
    EXPECT_TRUE(DiskAudio::Silent(heard, *at + high.size(), heard.size())) << "the cut tone went on after the fade";
    const float own = std::max(DiskAudio::LargestStep(low), DiskAudio::LargestStep(high));
    EXPECT_LE(DiskAudio::LargestStep(heard, *at - 1, *at + fade + 1), own);
}

// Ended before main returns, the engine leaves exit() no thread of its own to join: Windows' C
// runtime holds its lock of the exit functions while it runs them, and a thread that needs it (or
// the loader lock) to end would hold the program's end forever. A sound asked for after the end
// stays silent and starts no thread again. Here on the tests' output; on a sound server in
// SoundServerTroubleTest.
TEST(SoundEngineDeathTest, EndedItLeavesExitNoThreadOfItsOwnAndStartsNoneAgain)
{
    SoundFolder folder;
    AddSoundsToEndWith(folder);
    EXPECT_EXIT(EndAsItPlaysAndExit(), testing::ExitedWithCode(0), EndedCleanly);
}
