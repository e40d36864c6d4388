/*
 * Counts this process's threads by walking a snapshot of the whole system's and comparing each
 * one's owner; a failed snapshot gives 0.
 */
#include "tests/support/ThreadCount.h"

#include <windows.h>
#include <tlhelp32.h>

std::size_t ThreadsOfThisProcess()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t threads = 0;
    THREADENTRY32 thread {};
    // Thread32First fails unless the size is set beforehand.
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        threads += thread.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return threads;
}
