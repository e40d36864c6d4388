#pragma once
/// The sound the sound thread plays: the voice the output reads, and what is left of converting
/// the sound into it. A sound in the output's format is whole at once; any other is converted a
/// piece at a time, ahead of the output: into memory to be kept once whole, or, when too long to
/// keep, through a window of a couple of seconds.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/SoundCache.h"
#include "audio/SoundConversion.h"
#include "audio/SoundFile.h"
#include "audio/Voice.h"

/// A sound to play: a file, or a sound in memory. Generation orders requests: only the newest plays.
struct SoundRequest {
    std::unique_ptr<SoundFile> File;
    std::shared_ptr<const DecodedSound> Decoded;
    std::uint64_t Generation = 0;
    std::shared_ptr<std::promise<bool>> Ended;  // null for a request nobody waits on
};

class Playing {
public:
    Playing() = default;  // nothing: Generation() is 0
    /// ARequest's sound, to be played by ADevice (none when no output could be opened). A small
    /// file is decoded whole and kept in ACache at once, so that playing it again never reads it.
    /// Without a voice when there is no device or SDL cannot convert the sound.
    Playing(SoundRequest ARequest, const AudioDevice* ADevice, SoundCache& ACache);

    std::uint64_t Generation() const { return FGeneration; }
    const std::shared_ptr<Voice>& Sound() const { return FVoice; }
    bool Converting() const { return FConversion != nullptr; }

    /// More than the output may hold ahead: a device that fills again from the start of a new
    /// sound finds it there, and what follows it too, while the rest is still to convert.
    void ConvertStart();
    /// A kept sound is converted whole, as fast as it goes; a window until it is full. A newer
    /// request than this one, ANewest, stops it at once.
    void ConvertAhead(const std::atomic<std::uint64_t>& ANewest);
    /// Tells whoever waits on the sound whether it was heard.
    void End(bool APlayed);

    static bool IsOutputFormat(const DecodedSound& ASound, const AudioDevice& ADevice);

private:
    void ConvertPiece();

    std::uint64_t FGeneration = 0;
    std::shared_ptr<std::promise<bool>> FEnded;
    std::shared_ptr<Voice> FVoice;
    std::unique_ptr<SoundConversion> FConversion;  // null once all of it is converted
    SoundCache* FCache = nullptr;
    std::size_t FChannels = 0;
    std::size_t FSamplesPerSecond = 0;
    std::vector<float> FPiece;
};
