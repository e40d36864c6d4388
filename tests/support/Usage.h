#pragma once
/// What the calling thread (the window thread, in the tests) has used of the processor, to tell an
/// idle program from a spinning one.

#include <chrono>
#include <sys/resource.h>

inline std::chrono::microseconds ThreadProcessorTime()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}
