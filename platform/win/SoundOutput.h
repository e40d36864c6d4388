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

#include "platform/win/SoundCache.h"
#include "platform/win/SoundFile.h"

class SoundOutput {
public:
    static SoundOutput& Instance();

    /// Stops what is playing and plays ASound. Returns at once unless AWait, in which case it
    /// returns when the sound has ended or been stopped: false when it could not be played.
    /// A small file is decoded whole and kept in Cache() for the next time.
    bool Play(std::unique_ptr<SoundFile> ASound, bool AWait);
    bool Play(std::shared_ptr<const DecodedSound> ASound, bool AWait);

    SoundCache& Cache() { return FCache; }

    /// About one output period: the sound follows the request by no more than this.
    static constexpr int PeriodFrames = 512;
    static constexpr int OutputRate = 48'000;
    static constexpr auto IdleRelease = std::chrono::seconds(3);

private:
    // A sound to play: streamed from its file, or from memory.
    struct Request {
        std::unique_ptr<SoundFile> File;
        std::shared_ptr<const DecodedSound> Decoded;
        std::size_t Position = 0;  // in frames, of Decoded
        std::shared_ptr<std::promise<bool>> Ended;  // null for a request nobody waits on

        bool Empty() const { return !File && !Decoded; }
        int Channels() const { return File ? File->Channels() : Decoded->Channels; }
        int SampleRate() const { return File ? File->SampleRate() : Decoded->SampleRate; }
        std::size_t Read(float* AOut, std::size_t AFrames);
    };

    SoundOutput();
    ~SoundOutput();

    bool Submit(Request ARequest, bool AWait);
    void Run();
    void Start(Request ARequest);
    /// Decodes ahead of the output; true once the sound has been decoded and heard to its end.
    bool TopUp();
    void Finish(bool APlayed);
    bool OpenDevice();
    void CloseDevice();
    static void SDLCALL FillOutput(void* AUser, Uint8* AStream, int ALength);

    SoundCache FCache;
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
