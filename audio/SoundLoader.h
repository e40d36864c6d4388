#pragma once
/// Decodes sound files into the sound output's cache before they are first asked for, so that a
/// first play starts as fast as a repeat. It works on a thread of its own at a low priority (nice
/// 10), which gives way to the program's other threads, and never lets go of a kept sound to make room.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>

class SoundLoader {
public:
    static SoundLoader& Instance();

    /// Queues the file APath for decoding; one that is already kept as it is now is not read again.
    void Load(const std::string& APath);

    /// True once nothing is queued or being decoded.
    bool Idle();

    /// Ends the thread, between pieces of a decode; a file queued after it is not read. Called by
    /// EndSoundEngine; the destructor does it too, for a program that never calls that.
    void End();

private:
    SoundLoader();
    ~SoundLoader();
    void Run(std::stop_token AStop);
    void Decode(const std::string& APath, std::stop_token AStop);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::string> FQueue;
    bool FBusy = false;
    // Last, so that it is stopped and joined before the rest is let go of. A stop is seen between
    // pieces of a decode: at a low priority, a whole sound left to finish on a busy machine would
    // hold the program's end back for as long as the decode takes there.
    std::jthread FThread;
};
