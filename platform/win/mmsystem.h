#pragma once
/// The platform's sound service: PlaySoundA and its flags.

#include "platform/win/windef.h"

inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_FILENAME = 0x00020000;

/// Plays the sound file pszSound (fdwSound must hold SND_FILENAME; hmod is unused and may be null).
/// One sound at a time in the process: a new one stops the one still playing.
/// With SND_ASYNC it returns at once and the file is decoded and played on the sound thread; without
/// it, it returns when the sound has ended.
/// Returns 0 when the file cannot be opened as a sound (missing, not a regular file, no sound format
/// that libsndfile reads) or, for a synchronous call, when no audio output could be opened.
BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);
