#pragma once
/// Which received texts are sound codes: those from "a" to "z" and from "0" to "9" in the byte
/// order of strings. That lets through every text that starts with 'a' to 'y' or '0' to '8', and
/// "z" and "9" alone.

#include <string>

inline bool IsSoundCode(const std::string& AText)
{
    return (AText >= "a" && AText <= "z") || (AText >= "0" && AText <= "9");
}
