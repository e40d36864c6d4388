#pragma once
/// A sound cut off by the next one: heard a few milliseconds longer, fading out under the start of
/// the next, so that the cut makes no click. Without it the output would step from wherever the
/// cut sound was to the next sound's first sample: up to the whole height of the wave.
///
/// Started under the device lock at the switch, and mixed in on the device's thread as the output
/// takes the new sound's first samples: no allocation and no lock of its own.

#include <chrono>
#include <cstddef>
#include <memory>

#include "audio/Voice.h"

class CutFade {
public:
    /// Long enough that a cut tone above 125 Hz steps no more as it fades than it does of itself
    /// (its level falls more gently than the wave moves), short enough to be heard as no sound of
    /// its own under the next.
    static constexpr auto Length = std::chrono::milliseconds(4);

    /// How many frames it takes at ARate.
    static std::size_t Frames(int ARate);
    /// The cut sound's level AFrame frames after the cut, in a fade of AFrames: along half a
    /// cosine from just under 1 to just over 0, so that the level changes smoothly at both ends.
    static float Gain(std::size_t AFrame, std::size_t AFrames);

    /// Fades out AVoice from where it has been read to, less AUnheard samples: those that the
    /// device was handed ahead and fills again, which were not heard. A voice still fading from
    /// the cut before (two cuts within 4 ms) stops there, as sounds were cut before; it is left
    /// in AVoice, to be let go of outside the lock.
    void Start(std::shared_ptr<Voice>& AVoice, std::size_t AUnheard, int AChannels, int ARate);
    /// Adds the fading sound to the ASamples samples at AOut, the next of the output.
    void MixInto(float* AOut, std::size_t ASamples);
    /// Once all of it has been mixed in, its voice, to be let go of outside the lock; otherwise null.
    std::shared_ptr<Voice> TakeFinished();

private:
    std::shared_ptr<Voice> FVoice;
    std::size_t FChannels = 0;
    std::size_t FFrames = 0;
    std::size_t FDone = 0;  // frames mixed in
};
