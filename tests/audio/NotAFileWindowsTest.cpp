// A device or a pipe named as a sound: opening a device may change it (a serial port's lines rise)
// and reading a pipe waits for its writer. Neither is opened. Asked of the engine, as PlaySoundA
// asks it: this file has the system's own declarations, which PlaySoundA's would meet.

#include <windows.h>

#include <gtest/gtest.h>

#include "audio/SoundFile.h"

TEST(BrokenSoundFiles, ADeviceOrAPipeNamedAsASoundIsRefusedWithoutWaiting)
{
    for (const char* device : {"NUL", "nul.wav", "\\\\.\\NUL"}) {
        EXPECT_FALSE(SoundFileIdentity::Of(device)) << device;
        EXPECT_FALSE(SoundFile::Open(device)) << device;
    }
    const char* name = "\\\\.\\pipe\\tavrino-test-sound";
    const HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);  // nobody will ever write to it
    EXPECT_FALSE(SoundFile::Open(name));
    CloseHandle(pipe);
}
