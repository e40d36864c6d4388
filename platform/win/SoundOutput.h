#pragma once
/// The process's one audio output, on SDL2. One sound at a time: a new sound stops the one still
/// playing. A sound thread of its own opens the output device when a sound starts, decodes, and
/// releases the device after a few idle seconds, so an idle program holds no audio stream and
/// wakes no thread. A sound played before starts on the caller's thread, without waking another.

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    /// A small file is kept in Cache() for the next time, in the output's own format once it has
    /// been played through.
    bool Play(std::unique_ptr<SoundFile> ASound, bool AWait);
    bool Play(std::shared_ptr<const DecodedSound> ASound, bool AWait);

    SoundCache& Cache() { return FCache; }

    /// About one output period: the sound follows the request by no more than this.
    static constexpr int PeriodFrames = 512;
    static constexpr int OutputRate = 48'000;
    static constexpr auto IdleRelease = std::chrono::seconds(3);

private:
    // A sound to play: a file, or a sound in memory. Generation orders requests: only the newest plays.
    struct Request {
        std::unique_ptr<SoundFile> File;
        std::shared_ptr<const DecodedSound> Decoded;
        std::uint64_t Generation = 0;
        std::shared_ptr<std::promise<bool>> Ended;  // null for a request nobody waits on
    };

    // What the output callback plays, under the device lock: samples in the output's format, of
    // which the first Ready are there (the rest are still being converted), or, for a sound too
    // long to keep in memory, the converter itself, fed as the sound is read.
    struct Voice {
        std::uint64_t Generation = 0;
        std::shared_ptr<const DecodedSound> Sound;
        std::size_t Ready = 0;
        std::size_t Position = 0;
        SDL_AudioStream* Stream = nullptr;  // the sound thread's, which frees it
    };

    struct FreeStream {
        void operator()(SDL_AudioStream* AStream) const { SDL_FreeAudioStream(AStream); }
    };

    // The sound the sound thread looks after, and its conversion into the output's format, a piece
    // at a time, from its file or from memory.
    struct Playing {
        std::uint64_t Generation = 0;  // 0: none
        std::shared_ptr<std::promise<bool>> Ended;
        std::unique_ptr<SoundFile> File;
        std::shared_ptr<const DecodedSound> Source;
        std::size_t SourcePosition = 0;  // in frames
        std::unique_ptr<SDL_AudioStream, FreeStream> Converter;
        std::shared_ptr<DecodedSound> Converted;
        bool Drained = false;  // all of it has gone into the converter

        int Channels() const { return File ? File->Channels() : Source->Channels; }
    };

    SoundOutput();
    ~SoundOutput();

    bool StartPlayedBefore(const std::shared_ptr<const DecodedSound>& ASound);
    bool Submit(Request ARequest, bool AWait);
    void DropPending();
    void Run();
    void Start(Request ARequest);
    bool Prepare(Playing& APlaying, Request ARequest);
    bool SetVoice(Voice AVoice);
    /// Converts ahead of the output; false once nothing is left to hear.
    bool KeepPlaying();
    void ConvertPiece(Playing& APlaying);
    std::size_t QueuedSamples() const;
    void Finish(bool APlayed);
    bool IsOutputFormat(const DecodedSound& ASound) const;
    bool OpenDevice();
    void CloseDevice(std::unique_lock<std::mutex>& ALock);
    static void SDLCALL FillOutput(void* AUser, Uint8* AStream, int ALength);

    SoundCache FCache;

    // FMutex guards the requests, and FDevice and FSpec for callers of Play, which may start a sound
    // on the open device themselves; only the sound thread changes FDevice and FSpec.
    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<Request> FPending;
    std::uint64_t FGeneration = 0;
    bool FQuit = false;
    SDL_AudioDeviceID FDevice = 0;
    SDL_AudioSpec FSpec {};

    Voice FVoice;  // under the device lock

    // The sound thread's own.
    bool FReportedNoDevice = false;
    Playing FPlaying;

    std::thread FThread;
};
