/*
 * Keeps the cut voice and a count of the frames mixed: Start sets both at the switch, MixInto
 * advances the count block by block, and TakeFinished hands the voice back once the count reaches
 * the fade's length.
 */
#include "audio/CutFade.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

std::size_t CutFade::Frames(int ARate)
{
    return std::size_t(ARate) * std::size_t(Length.count()) / 1000;
}

float CutFade::Gain(std::size_t AFrame, std::size_t AFrames)
{
    // Level 1 stands one frame before the fade and 0 one frame after it.
    const double along = double(AFrame + 1) / double(AFrames + 1);
    // A fade of 3 frames gives about 0.85, 0.5 and 0.15.
    return float(0.5 * (1.0 + std::cos(std::numbers::pi * along)));
}

void CutFade::Start(std::shared_ptr<Voice>& AVoice, std::size_t AUnheard, int AChannels, int ARate)
{
    if (AVoice)
        AVoice->Rewind(AUnheard);
    // Rewind has to come first: the swap leaves the previous voice, or null, in AVoice.
    std::swap(FVoice, AVoice);
    FChannels = std::size_t(AChannels);
    FFrames = Frames(ARate);
    FDone = 0;
}

void CutFade::MixInto(float* AOut, std::size_t ASamples)
{
    if (!FVoice)
        return;
    float piece[512];  // on the device's thread: nothing allocated
    // Whole frames only: with 6 channels, 512 samples round down to 510, so no piece splits a
    // frame.
    const std::size_t perPiece = sizeof piece / sizeof *piece / FChannels * FChannels;
    std::size_t at = 0;
    while (FVoice && FDone < FFrames && at < ASamples) {
        const std::size_t want = std::min({perPiece, ASamples - at, (FFrames - FDone) * FChannels});
        const std::size_t got = FVoice->Read(piece, want);
        for (std::size_t i = 0; i < got; i += FChannels) {
            const float gain = Gain(FDone++, FFrames);
            for (std::size_t c = 0; c < FChannels; ++c)
                AOut[at + i + c] += piece[i + c] * gain;
        }
        at += got;
        if (got < want)
            FDone = FFrames;  // the cut sound came to its end within the fade
    }
}

std::shared_ptr<Voice> CutFade::TakeFinished()
{
    return FVoice && FDone >= FFrames ? std::exchange(FVoice, nullptr) : nullptr;
}
