/*
 * Ends the sound engine while it is busy and reports what remains. PlayAsAProgramEnds stores the
 * thread counts from before and during playing in two variables of this file; SayWhatTheEndLeft
 * compares them with the count it finds later, so it has to run afterwards in the same process.
 */
#include "tests/support/EngineEnd.h"

#include <cstdio>
#include <cstdlib>

#include "audio/SoundEngine.h"
#include "audio/SoundLoader.h"
#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/ThreadCount.h"

namespace {

std::size_t ThreadsBefore = 0;
std::size_t ThreadsPlaying = 0;

}  // namespace

void AddSoundsToEndWith(SoundFolder& AFolder)
{
    AFolder.Add("a.wav", tones::ToneOf('a', 0.05));
    AFolder.Add("l.wav", tones::ToneOf('l', 20.0));  // streamed: still being read at the end
    AFolder.Add("m.wav", tones::ToneOf('m', 30.0));
}

void PlayAsAProgramEnds()
{
    ThreadsBefore = ThreadsOfThisProcess();
    const bool played = PlaySoundA("a.wav", nullptr, SND_FILENAME);  // returns once it has been heard
    PlaySoundA("l.wav", nullptr, SND_ASYNC | SND_FILENAME);
    SoundLoader::Instance().Load("m.wav");
    // Zero if the first sound did not play, so that the report then says no engine thread was
    // seen.
    ThreadsPlaying = played ? ThreadsOfThisProcess() : 0;
}

void SayWhatTheEndLeft()
{
    int played = 0;
    // Four requests in all: each sound once asynchronously and once, with 0, waiting for its end.
    for (const DWORD how : {SND_ASYNC, DWORD(0)})
        for (const char* sound : {"a.wav", "l.wav"})
            played += PlaySoundA(sound, nullptr, how | SND_FILENAME);
    SoundLoader::Instance().Load("a.wav");
    if (ThreadsPlaying <= ThreadsBefore)
        std::fputs("no thread of the engine's was seen running\n", stderr);
    else
        std::fprintf(stderr, "after the end: %d sounds played, %lld threads of the engine's left\n", played,
                     static_cast<long long>(ThreadsOfThisProcess()) - static_cast<long long>(ThreadsBefore));
}

void EndAsItPlaysAndExit()
{
    PlayAsAProgramEnds();
    EndSoundEngine();
    std::atexit(SayWhatTheEndLeft);  // runs before the engine's statics go, which were made before it
    std::exit(0);
}
