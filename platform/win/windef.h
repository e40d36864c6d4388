#pragma once
/// The Windows types that the program's entry point and the sound service are declared with.
/// On Windows they are Windows' own, so that a file may include this and the real headers both;
/// elsewhere they are declared here, as the program expects them.

#if defined(_WIN32)

#include <windef.h>

#else

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using HINSTANCE = void*;
using HMODULE = void*;
using LPSTR = char*;
using LPCSTR = const char*;

#define WINAPI

#endif

// winuser.h's, should a file include it too.
#ifndef SW_SHOWNORMAL
inline constexpr int SW_SHOWNORMAL = 1;
#endif
