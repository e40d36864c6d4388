#pragma once
/// The sound engine ended as a program ends it before main returns (EndSoundEngine), in a process
/// of a death test's own, and what exit() then finds of it.

#include "tests/support/SoundFolder.h"

/// The sounds EndAsItPlaysAndExit plays, in AFolder.
void AddSoundsToEndWith(SoundFolder& AFolder);

/// Plays a sound whole, so that the output is open, then one that is still being read ahead at
/// the end, with the loader decoding a third; ends the engine, asks for sounds again, as a code that
/// comes late does, and exits with 0. An exit function that runs before the engine's statics go
/// says on standard error how many of those sounds played and how many threads the engine left:
/// EndedCleanly when none.
[[noreturn]] void EndAsItPlaysAndExit();

inline constexpr const char* EndedCleanly = "after the end: 0 sounds played, 0 threads of the engine's left at exit\n";
