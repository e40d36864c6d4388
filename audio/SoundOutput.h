#pragma once
/// The process's one audio output. One sound at a time: a new sound stops the one still
/// playing. A sound thread of its own opens the output device when a sound starts, converts the
/// sound into the output's format ahead of it, and after a few idle seconds idles the device where
/// it can (a sound server's stream, corked, which the next sound starts at once) and releases it
/// otherwise, so an idle program wakes no thread and leaves the sound card free to sleep. A sound kept in the output's
/// format starts on the caller's thread, without waking another.
///
/// The output's device fills from a thread of its own at real-time priority, and must never wait for a
/// thread that a busy machine can hold up: samples reach it without a lock, through counters it
/// reads atomically. The device lock is taken only to switch from one sound to the next.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/AudioDevice.h"
#include "audio/SampleRing.h"
#include "audio/SoundCache.h"
#include "audio/SoundConversion.h"
#include "audio/SoundFile.h"

class SoundOutput {
public:
    static SoundOutput& Instance();

    /// Stops what is playing and plays ASound. Returns at once unless AWait, in which case it
    /// returns when the sound has ended or been stopped: false when it could not be played.
    /// A small file is kept in Cache() for the next time, in the output's own format once it has
    /// been converted whole.
    bool Play(std::unique_ptr<SoundFile> ASound, bool AWait);
    bool Play(std::shared_ptr<const DecodedSound> ASound, bool AWait);

    SoundCache& Cache() { return FCache; }

    /// The format a sound is best kept in: the open output's, or the one asked of the next.
    void OutputFormat(int& AChannels, int& ARate);

    static constexpr int OutputRate = 48'000;
    static constexpr int OutputChannels = 2;
    static constexpr auto IdleRelease = std::chrono::seconds(3);

private:
    // A sound to play: a file, or a sound in memory. Generation orders requests: only the newest plays.
    struct Request {
        std::unique_ptr<SoundFile> File;
        std::shared_ptr<const DecodedSound> Decoded;
        std::uint64_t Generation = 0;
        std::shared_ptr<std::promise<bool>> Ended;  // null for a request nobody waits on
    };

    // What the output callback plays, switched under the device lock: a sound in the output's
    // format, of which the first Ready samples are there (or, while it is still being converted,
    // as many as Converting says), or a long sound's ring, filled ahead by the sound thread.
    struct Voice {
        std::uint64_t Generation = 0;
        std::shared_ptr<const DecodedSound> Sound;
        std::size_t Ready = 0;
        const std::atomic<std::size_t>* Converting = nullptr;  // the sound thread's
        std::size_t Position = 0;
        SampleRing* Ring = nullptr;  // the sound thread's
    };

    // The sound the sound thread looks after, and what is left of its conversion.
    struct Playing {
        std::uint64_t Generation = 0;  // 0: none
        std::shared_ptr<std::promise<bool>> Ended;
        std::unique_ptr<SoundConversion> Conversion;  // null once all of it is converted
        std::shared_ptr<DecodedSound> Converted;      // a sound kept once whole, its room made at the start
        std::unique_ptr<std::atomic<std::size_t>> ConvertedSamples;  // how much of that room is filled
        std::unique_ptr<SampleRing> Ring;             // or a long one, streamed
    };

    SoundOutput();
    ~SoundOutput();

    bool StartPlayedBefore(const std::shared_ptr<const DecodedSound>& ASound);
    bool Submit(Request ARequest, bool AWait);
    void DropPending();
    void Run();
    void Start(Request ARequest);
    bool SetVoice(Voice AVoice);
    void SwitchVoice(Voice& AVoice);
    /// Converts ahead of the output; how long until it next needs looking at, zero once nothing
    /// is left to hear.
    std::chrono::milliseconds KeepPlaying();
    void ConvertAhead();
    void ConvertPiece(Playing& APlaying);
    static std::size_t ConvertedAhead(const Playing& APlaying);
    std::size_t QueuedSamples() const;
    void Finish(bool APlayed);
    bool IsOutputFormat(const DecodedSound& ASound) const;
    std::size_t SamplesPerSecond() const;
    bool OpenDevice();
    void IdleDevice(std::unique_lock<std::mutex>& ALock);
    void CloseDevice(std::unique_lock<std::mutex>& ALock);
    void ReportPriority();
    static void FillOutput(void* AUser, float* AOut, std::size_t ASamples);

    SoundCache FCache;

    // FMutex guards the requests, and FDevice for callers of Play, which may start a sound on the
    // open device themselves; only the sound thread changes FDevice.
    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<Request> FPending;
    std::atomic<std::uint64_t> FGeneration = 0;  // written under FMutex; read without it to stop converting
    bool FQuit = false;
    std::unique_ptr<AudioDevice> FDevice;
    bool FDeviceIdle = false;  // FDevice open and idle, until the next sound is switched to

    Voice FVoice;  // under the device lock

    // The sound thread's own.
    bool FReportedNoDevice = false;
    bool FReportedPriority = false;
    Playing FPlaying;
    std::vector<float> FPiece;

    std::thread FThread;
};
