/*
 * Counts the process's threads by the entries of /proc/self/task, one per thread.
 */
#include "tests/support/ThreadCount.h"

#include <filesystem>

std::size_t ThreadsOfThisProcess()
{
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++threads;
    return threads;
}
