// On Windows SDL's disk driver opens its file for writing with no sharing at all: while the output
// is open nothing can read the file, and while anything reads it the output cannot open it again
// (it does, after idling, and after it went away). So the output writes to a pipe instead, which a
// thread of the test process drains as SDL writes, keeping all of it as the file would.

#include "tests/support/DiskAudio.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QtGlobal>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

struct Recording {
    std::mutex Mutex;
    std::string Bytes;
};

// Never destroyed: the thread that fills it runs until the process ends.
Recording& TheRecording()
{
    static auto* recording = new Recording;
    return *recording;
}

[[noreturn]] void Fail(const char* AWhat, const std::string& APipe)
{
    std::fprintf(stderr, "DiskAudio: %s %s failed (Windows error %lu)\n", AWhat, APipe.c_str(), GetLastError());
    std::abort();
}

HANDLE Listen(const std::string& APipe)
{
    const HANDLE pipe = CreateNamedPipeA(APipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 0, 1 << 20, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        Fail("making the pipe", APipe);
    return pipe;
}

void Record(const std::string APipe, HANDLE AFirst)
{
    Recording& recording = TheRecording();
    HANDLE next = AFirst;
    for (;;) {
        const HANDLE pipe = next;
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            Fail("waiting on the pipe", APipe);
        // Before the output's next opening, which follows this one's end at once.
        next = Listen(APipe);
        {
            std::lock_guard lock(recording.Mutex);
            recording.Bytes.clear();  // as SDL empties its file when it opens it
        }
        char buffer[1 << 16];
        DWORD read = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            std::lock_guard lock(recording.Mutex);
            recording.Bytes.append(buffer, read);
        }
        CloseHandle(pipe);  // the output closed its end
    }
}

}  // namespace

void DiskAudio::SetUp(const std::string&)
{
    if (!qEnvironmentVariableIsSet("SDL_DISKAUDIOFILE"))
        qputenv("SDL_DISKAUDIOFILE", "\\\\.\\pipe\\tavrino-test-" + QByteArray::number(qulonglong(GetCurrentProcessId())));
    const std::string pipe = File();
    // Listening before this returns: the output may open at once.
    std::thread(Record, pipe, Listen(pipe)).detach();
}

std::string DiskAudio::Written()
{
    Recording& recording = TheRecording();
    std::lock_guard lock(recording.Mutex);
    return recording.Bytes;
}
