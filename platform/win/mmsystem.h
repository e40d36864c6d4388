#pragma once
/// The platform's sound service: PlaySoundA and its flags, played by Tavrino's own sound engine.
///
/// This PlaySoundA is the program's, with C++ linkage: it is not winmm's, which is extern "C", and
/// the two cannot be mixed up at link time. A file cannot include both declarations: the real
/// <mmsystem.h> (which <windows.h> brings in unless WIN32_LEAN_AND_MEAN is defined) is refused
/// below when it came first, and collides with this declaration when it comes after.

#include "platform/win/windef.h"

#if defined(_INC_MMSYSTEM) || defined(SND_ASYNC)
#error "platform/win/mmsystem.h: the real <mmsystem.h> is included too; define WIN32_LEAN_AND_MEAN before <windows.h>"
#endif

inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_FILENAME = 0x00020000;

/// Plays the sound file pszSound (fdwSound must hold SND_FILENAME; hmod is unused and may be null).
/// One sound at a time in the process: a new one stops the one still playing.
/// With SND_ASYNC it returns at once and the file is decoded and played on the sound thread; without
/// it, it returns when the sound has ended.
/// Returns 0 when the file cannot be opened as a sound (missing, not a regular file, no sound format
/// that libsndfile reads) or, for a synchronous call, when no audio output could be opened.
BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);
