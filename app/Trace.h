#pragma once
/// With TAVRINO_TRACE=1, each received text and what became of it, on standard error, bytes that
/// are not printable escaped: `received "a\r\n": a\r\n.wav not found`. The first thing to look at
/// when a device's codes make no sound. Without the variable, nothing.

#include <string>

void TraceReceived(const std::string& AText, const std::string& AOutcome);
/// AText with \r, \n, \t, \0, \\, \" and other unprintable bytes written as escapes.
std::string Escaped(const std::string& AText);
