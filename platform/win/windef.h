#pragma once
/// The Windows types that the program's entry point and the sound service are declared with.

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using HINSTANCE = void*;
using HMODULE = void*;
using LPSTR = char*;
using LPCSTR = const char*;

inline constexpr int SW_SHOWNORMAL = 1;
