#pragma once
/// A sound file opened for decoding with libsndfile: its format is known once it is open, and its
/// samples are read as interleaved float frames, a piece at a time, so a long file never sits
/// whole in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include <sndfile.h>

#include "audio/SoundCache.h"

class SoundFile {
public:
    /// Opens the file and reads its header. Null when the path is not a regular file, cannot be
    /// read, or holds no sound that libsndfile decodes with 1 to 8 channels and a real sample rate (1 kHz to 768 kHz).
    /// Never waits on a FIFO or a device: only regular files are opened for reading.
    static std::unique_ptr<SoundFile> Open(const std::string& APath);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int Channels() const { return FInfo.channels; }
    int SampleRate() const { return FInfo.samplerate; }
    /// The size of the whole sound decoded, as its header tells. 64 bits on every machine: in a
    /// 32-bit size_t a long sound's size wraps round, and it would pass for a short one to be
    /// decoded whole into memory.
    std::uint64_t DecodedBytes() const;
    /// Decodes the rest of the sound; null when AStop asks for a stop before the end.
    std::shared_ptr<DecodedSound> DecodeAll(std::stop_token AStop = {});

    /// Reads up to AFrames frames into AOut (AFrames * Channels() floats). Returns the frames read:
    /// 0 at the end of the sound, when the rest cannot be decoded, or once the file has been
    /// written over.
    std::size_t Read(float* AOut, std::size_t AFrames);

private:
    SoundFile(SNDFILE* AFile, int ADescriptor, const SF_INFO& AInfo, const SoundFileIdentity& AIdentity)
        : FFile(AFile), FDescriptor(ADescriptor), FInfo(AInfo), FIdentity(AIdentity) {}
    SNDFILE* FFile;
    int FDescriptor;  // the file's, which FFile owns
    SF_INFO FInfo;
    SoundFileIdentity FIdentity;
};
