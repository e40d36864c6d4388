#pragma once
/// The sound engine ended as a program ends it (EndSoundEngine), in a process of a death test's own,
/// and what it then leaves.

#include "tests/support/SoundFolder.h"

/// The sounds PlayAsAProgramEnds plays, in AFolder.
void AddSoundsToEndWith(SoundFolder& AFolder);

/// Plays a sound whole, so that the output is open, then one that is still being read ahead at the
/// end, with the loader decoding a third; the threads the process has before it are counted.
void PlayAsAProgramEnds();

/// After the end: asks for sounds again, as a code that comes late does, and says on standard error
/// how many of them played and how many threads the engine left (EndedCleanly when none).
void SayWhatTheEndLeft();

inline constexpr const char* EndedCleanly = "after the end: 0 sounds played, 0 threads of the engine's left\n";

/// PlayAsAProgramEnds, the end, and exit with 0, from which SayWhatTheEndLeft runs before the
/// engine's statics go: a thread left to them would be ended from exit().
[[noreturn]] void EndAsItPlaysAndExit();
