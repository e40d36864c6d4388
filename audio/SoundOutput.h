#pragma once
/// The process's one audio output. One sound at a time: a new sound stops the one still
/// playing. A sound thread of its own opens the output device when a sound starts, converts the
/// sound into the output's format ahead of it, and after a few idle seconds idles the device where
/// it can (a sound server's stream, corked, which the next sound starts at once) and releases it
/// otherwise, so an idle program wakes no thread and leaves the sound card free to sleep. A sound kept in the output's
/// format starts on the caller's thread, without waking another.
///
/// The output's device fills from a thread of its own at real-time priority, and must never wait for a
/// thread that a busy machine can hold up: samples reach it without a lock, each sound through a
/// Voice that the sound thread writes ahead of it (Playing). The device lock is taken only to
/// switch from one sound's voice to the next.
///
/// A sound's way, from PlaySoundA to the device:
/// - Play: a sound kept in the output's format becomes a whole Voice and is switched to on the
///   caller's thread (StartPlayedBefore); anything else is handed to the sound thread (Submit).
/// - Run, Start: the sound thread makes the sound's Playing, which holds its voice and converts
///   the first 200 ms into it (twice what a device takes at the switch), and switches the output
///   to that voice (SetVoice).
/// - KeepPlaying: converts the rest ahead of the output, then follows the voice until the output
///   has taken all of it.
/// - FillOutput: on the device's thread, takes the voice's next samples (Voice::Read), and those
///   of the voice it replaced, fading out under the new sound's first few milliseconds (CutFade).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "audio/AudioDevice.h"
#include "audio/CutFade.h"
#include "audio/Playing.h"
#include "audio/SoundCache.h"
#include "audio/SoundFile.h"
#include "audio/Voice.h"

class SoundOutput {
public:
    static SoundOutput& Instance();

    /// Ends the sound thread, cutting off what plays, and lets go of the device and of what opened
    /// it (a sound server's connection and the thread of its loop): no thread of the output's is
    /// left. A sound asked for after it is not played (false), and nothing starts again. Called by
    /// EndSoundEngine; the destructor does it too, for a program that never calls that.
    void End();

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
    SoundOutput();
    ~SoundOutput();

    bool StartPlayedBefore(const std::shared_ptr<const DecodedSound>& ASound);
    bool Submit(SoundRequest ARequest, bool AWait);
    void DropPending();
    void Run();
    void Start(SoundRequest ARequest);
    bool SetVoice(std::shared_ptr<Voice> AVoice, std::uint64_t AGeneration);
    void SwitchVoice(std::shared_ptr<Voice>& AVoice);
    /// Converts ahead of the output; how long until it next needs looking at, zero once nothing
    /// is left to hear.
    std::chrono::milliseconds KeepPlaying();
    void Finish(bool APlayed);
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
    std::optional<SoundRequest> FPending;
    std::atomic<std::uint64_t> FGeneration = 0;  // written under FMutex; read without it to stop converting
    bool FQuit = false;
    std::stop_source FStopping;
    std::unique_ptr<AudioDevice> FDevice;
    bool FDeviceIdle = false;  // FDevice open and idle, until the next sound is switched to

    // What the output plays, switched under the device lock, and the sound it cut off. The device's
    // thread alone changes them between switches.
    std::shared_ptr<Voice> FVoice;
    CutFade FFade;
    std::size_t FSilenceHanded = 0;  // samples the output took after FVoice's last

    // The sound thread's own.
    std::optional<AudioDevices> FDevices {std::in_place};  // let go of only once the thread has ended
    bool FReportedNoDevice = false;
    bool FReportedPriority = false;
    Playing FPlaying;

    std::thread FThread;
};
