/*
 * Turns the bytes the audio output wrote into samples and searches them for expected sounds. Heard
 * takes the first channel of what Written returns and drops the frames counted at construction;
 * the static functions work on such vectors, with positions in frames. Find locates a sound by its
 * opening, HeardFrames tells how much of it follows unbroken, and FindCut combines both to
 * recognise one sound fading out under another. The waiting functions repeat these checks on a
 * fresh copy of the recording while PumpUntil handles messages.
 */
#include "tests/support/DiskAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/CutFade.h"
#include "tests/support/Pump.h"

namespace {

constexpr int Channels = 2;  // the output is float stereo

std::size_t WrittenFrames()
{
    // A frame is 8 bytes, so a partly written one at the end is dropped: 20 bytes make 2 frames.
    return DiskAudio::Written().size() / (sizeof(float) * Channels);
}

bool Same(float a, float b)
{
    return std::fabs(a - b) < 1e-6f;
}

}  // namespace

std::string DiskAudio::File()
{
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    return file ? file : "sdlaudio.raw";
}

DiskAudio::DiskAudio() : FStart(WrittenFrames()) {}

std::vector<float> DiskAudio::Heard() const
{
    const std::string written = Written();
    std::vector<float> heard(written.size() / (sizeof(float) * Channels));
    // Copied bytewise, since a string's data need not be aligned for float; stepping by whole
    // frames skips the second channel.
    for (std::size_t i = 0; i < heard.size(); ++i)
        std::memcpy(&heard[i], written.data() + i * sizeof(float) * Channels, sizeof(float));
    // The output empties its file when it reopens after being idle: then all of it is new.
    if (heard.size() >= FStart)
        heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(FStart));
    return heard;
}

std::optional<std::size_t> DiskAudio::Find(const std::vector<float>& AHeard, const std::vector<float>& ASound,
                                           std::size_t AFrom)
{
    // A shorter sound is compared whole, and an empty one matches at AFrom if that lies within
    // AHeard.
    const std::size_t probe = std::min<std::size_t>(ASound.size(), 480);  // 10 ms tells the tones apart
    for (std::size_t at = AFrom; at + probe <= AHeard.size(); ++at) {
        std::size_t i = 0;
        while (i < probe && Same(AHeard[at + i], ASound[i]))
            ++i;
        if (i == probe)
            return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> DiskAudio::FindCut(const std::vector<float>& AHeard, const std::vector<float>& ACut,
                                              const std::vector<float>& ANew, std::size_t AFrom,
                                              std::size_t AEarlier)
{
    const std::size_t fade = std::min(CutFade::Frames(48'000), ANew.size());
    const auto cutAt = Find(AHeard, ACut, AFrom);
    if (!cutAt)
        return std::nullopt;
    // The new sound alone after the fade tells where it started.
    const auto after = Find(AHeard, std::vector<float>(ANew.begin() + std::ptrdiff_t(fade), ANew.end()), *cutAt);
    if (!after || *after < *cutAt + fade)
        return std::nullopt;
    // With a fade of 200 frames, ACut found at 1000 and ANew alone from 5200, ANew began at 5000,
    // 4000 frames into ACut.
    const std::size_t at = *after - fade;
    const std::size_t into = at - *cutAt;  // how much of the cut sound had been heard
    // ACut may have ended before ANew began; then only its whole length has to match.
    if (HeardFrames(AHeard, *cutAt, ACut) < std::min(into, ACut.size()))
        return std::nullopt;
    const auto fadesFrom = [&](std::size_t AInto) {
        for (std::size_t i = 0; i < fade; ++i) {
            const float cut = AInto + i < ACut.size() ? ACut[AInto + i] : 0.0f;
            if (!Same(AHeard[at + i], ANew[i] + cut * CutFade::Gain(i, fade)))
                return false;
        }
        return true;
    };
    // Capped at into, so that the unsigned subtraction below cannot wrap under zero.
    for (std::size_t earlier = 0; earlier <= std::min(AEarlier, into); ++earlier)
        if (fadesFrom(into - earlier))
            return at;
    return std::nullopt;
}

float DiskAudio::LargestStep(const std::vector<float>& ASamples, std::size_t AFrom, std::size_t ATo)
{
    float largest = 0;
    // Starts one in, so that both neighbours lie in the range; fewer than two samples give 0.
    for (std::size_t i = AFrom + 1; i < std::min(ATo, ASamples.size()); ++i)
        largest = std::max(largest, std::fabs(ASamples[i] - ASamples[i - 1]));
    return largest;
}

std::size_t DiskAudio::HeardFrames(const std::vector<float>& AHeard, std::size_t AAt, const std::vector<float>& ASound)
{
    std::size_t i = 0;
    while (AAt + i < AHeard.size() && i < ASound.size() && Same(AHeard[AAt + i], ASound[i]))
        ++i;
    return i;
}

bool DiskAudio::Silent(const std::vector<float>& AHeard, std::size_t AFrom, std::size_t ATo)
{
    for (std::size_t i = AFrom; i < ATo && i < AHeard.size(); ++i)
        if (!Same(AHeard[i], 0.0f))
            return false;
    return true;
}

bool DiskAudio::WaitUntilHeard(const std::vector<float>& ASound) const
{
    return PumpUntil([&] {
        std::vector<float> heard = Heard();
        auto at = Find(heard, ASound);
        // Find compares 480 frames at most, so the full length is checked here.
        return at && HeardFrames(heard, *at, ASound) == ASound.size();
    });
}

bool DiskAudio::WaitUntilHeardCutting(const std::vector<float>& ACut, const std::vector<float>& ASound) const
{
    const std::size_t fade = std::min(CutFade::Frames(48'000), ASound.size());
    const std::vector<float> rest(ASound.begin() + std::ptrdiff_t(fade), ASound.end());
    return PumpUntil([&] {
        std::vector<float> heard = Heard();
        auto at = FindCut(heard, ACut, ASound);
        return at && HeardFrames(heard, *at + fade, rest) == rest.size();
    });
}

bool DiskAudio::NothingHeardFor(std::chrono::milliseconds AFor) const
{
    PumpFor(AFor);
    // Takes in all that Heard returns, so a sound from before this call, but after this object was
    // made, counts too.
    std::vector<float> heard = Heard();
    return Silent(heard, 0, heard.size());
}
