#pragma once
/// The process's one audio output, on SDL2. Sounds play on a thread of its own, one at a time:
/// a new sound stops the one still playing. The output device is opened when a sound starts and
/// released after a few idle seconds, so an idle program holds no audio stream and wakes no thread.

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <SDL.h>

#include "platform/win/SoundFile.h"

class SoundOutput {
public:
    static SoundOutput& Instance();

    /// Stops what is playing and plays ASound. Returns at once unless AWait, in which case it
    /// returns when the sound has ended or been stopped: false when it could not be played.
    bool Play(std::unique_ptr<SoundFile> ASound, bool AWait);

    /// About one output period: the sound follows the request by no more than this.
    static constexpr int PeriodFrames = 512;
    static constexpr int OutputRate = 48'000;
    static constexpr auto IdleRelease = std::chrono::seconds(3);

private:
    struct Request {
        std::unique_ptr<SoundFile> Sound;
        std::shared_ptr<std::promise<bool>> Ended;  // null for a request nobody waits on
    };

    SoundOutput();
    ~SoundOutput();

    void Run();
    void Start(Request ARequest);
    /// Decodes ahead of the output; true once the sound has been decoded and heard to its end.
    bool TopUp();
    void Finish(bool APlayed);
    bool OpenDevice();
    void CloseDevice();
    static void SDLCALL FillOutput(void* AUser, Uint8* AStream, int ALength);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<Request> FPending;
    bool FQuit = false;

    // The sound thread's own; FStream is also read by SDL's output callback, under the device lock.
    SDL_AudioDeviceID FDevice = 0;
    SDL_AudioSpec FSpec {};
    bool FReportedNoDevice = false;
    Request FCurrent;
    SDL_AudioStream* FStream = nullptr;
    bool FDecoded = false;

    std::thread FThread;
};
