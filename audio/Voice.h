#pragma once
/// A sound as the output plays it: samples in the output's format that the sound thread writes
/// ahead of the output and the output's thread reads at its own pace. One writer and one reader,
/// and no lock: the output's thread runs at real-time priority and must never wait for a thread
/// that the machine's load can hold up. Each side stores its count (written, read) after the
/// samples it moved and loads the other's before moving more.
///
/// Sounds differ only in the room they are written into:
/// - a sound already whole in the output's format: all of it is written from the start;
/// - a sound converted to be kept: room for all of it, kept once its conversion is done;
/// - a sound too long to keep: a window, written again over what the output has read, all but the
///   last of it: a device may hold that much of it ahead, still to be heard, when the sound is cut
///   off, and its fade then reads it again (Rewind).

#include <atomic>
#include <cstddef>
#include <memory>

#include "audio/SoundCache.h"

class Voice {
public:
    static std::shared_ptr<Voice> Whole(std::shared_ptr<const DecodedSound> ASound);
    /// Room for ASamples samples of a sound in AChannels × ARate decoded from AOrigin.
    static std::shared_ptr<Voice> Keeping(int AChannels, int ARate, const SoundFileIdentity& AOrigin,
                                          std::size_t ASamples);
    /// Room for ASamples ahead of the output, and for AKeptBehind more that stay as they are after
    /// the output has read them.
    static std::shared_ptr<Voice> Window(std::size_t ASamples, std::size_t AKeptBehind);

    /// Written and not yet read.
    std::size_t Queued() const;

    // The writer's side.
    /// True for a window: its room comes back as the output reads.
    bool Streams() const { return FStreams; }
    std::size_t Room() const;
    /// Writes as much of the AN samples as there is room for; returns how many.
    std::size_t Write(const float* ASamples, std::size_t AN);
    /// Once all of a kept sound is written: the sound, as long as what was written. Null for a window.
    std::shared_ptr<const DecodedSound> Kept();

    // The reader's side.
    /// Reads up to AMax samples into AOut; returns how many.
    std::size_t Read(float* AOut, std::size_t AMax);
    /// Steps back over up to AN of the samples read, so that they are read again; as far as the
    /// sound goes back (its start, or what a window keeps behind). Returns how many.
    std::size_t Rewind(std::size_t AN);

private:
    Voice(std::shared_ptr<DecodedSound> AFilling, bool AStreams, std::size_t AKeptBehind);
    explicit Voice(std::shared_ptr<const DecodedSound> ASound);

    std::shared_ptr<const DecodedSound> FSound;
    DecodedSound* FFilling = nullptr;  // FSound, for a voice written here
    // FSound's samples as the reader sees them: its vector is never touched on the reader's side.
    const float* FSamples;
    std::size_t FCapacity;
    bool FStreams = false;
    std::size_t FKeptBehind = 0;  // a window's; all of any other sound stays
    std::atomic<std::size_t> FWritten = 0;
    std::atomic<std::size_t> FRead = 0;
};
