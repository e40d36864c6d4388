#pragma once
/// How many threads the test's process has: the system's own count, which sees every thread,
/// whoever started it (a library's, a sound server's loop, the C runtime's).

#include <cstddef>

std::size_t ThreadsOfThisProcess();
