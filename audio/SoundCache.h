#pragma once
/// Sounds already decoded, kept in memory so that a sound played before starts without reading its
/// file again. Bounded: only small sounds are kept, within a total, the least recently played going
/// first. An entry is found only while its file is unchanged (SoundFileIdentity): a file replaced
/// or rewritten since is read afresh.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/SoundFileIdentity.h"

/// A whole sound as interleaved float frames, decoded from the file Origin.
struct DecodedSound {
    int Channels = 0;
    int SampleRate = 0;
    std::vector<float> Samples;
    SoundFileIdentity Origin;
    std::size_t Bytes() const { return Samples.size() * sizeof(float); }
};

class SoundCache {
public:
    static constexpr std::size_t MaxSoundBytes = 8u << 20;  // about 20 s of stereo at 48 kHz
    static constexpr std::size_t MaxTotalBytes = 48u << 20;

    /// Safe to call from any thread.
    std::shared_ptr<const DecodedSound> Find(const SoundFileIdentity& AFile);
    /// Kept as the sound of the file it was decoded from, its Origin.
    void Store(std::shared_ptr<const DecodedSound> ASound);
    /// Kept only when it fits without letting go of another: for sounds decoded ahead of need.
    bool StoreIfRoom(std::shared_ptr<const DecodedSound> ASound);
    /// Whether StoreIfRoom would keep a sound of ABytes from AFile: asked before decoding one.
    bool HasRoom(const SoundFileIdentity& AFile, std::size_t ABytes);
    /// Lets go of every sound that is not of one of these files as they are now: a file removed,
    /// replaced or rewritten since cannot be found again, and its sound would only take the room
    /// of the sounds decoded ahead.
    void KeepOnly(const std::vector<SoundFileIdentity>& AFiles);

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    using Recent = std::list<std::shared_ptr<const DecodedSound>>;

    void StoreLocked(std::shared_ptr<const DecodedSound> ASound, Recent& AReleased);
    bool FitsLocked(const SoundFileIdentity& AFile, std::size_t ABytes) const;

    std::mutex FMutex;
    Recent FRecent;  // most recently played first
    std::map<Key, Recent::iterator> FByFile;
    std::size_t FTotalBytes = 0;
};
