#pragma once
// COM1 as the bench's Windows players read it: a reader that hands each byte on as it arrives.
// One byte a ReadFile, with ReadIntervalTimeout and ReadTotalTimeoutMultiplier at MAXDWORD: the
// call returns the moment a byte is there, or after ReadTotalTimeoutConstant with none. Under
// Wine a bigger buffer is held until the timeout runs out, and WaitCommEvent fails on a
// pseudo-terminal, so this is the form that serves a byte at once on both systems.

#include <cstdio>
#include <string>

#include <windows.h>

namespace bench {

/// COMn opened at 2400 8N1, DTR and RTS raised, what was waiting dropped; the program ends,
/// saying why, if it cannot be.
inline HANDLE OpenComLine(int ANumber)
{
    const std::string name = "\\\\.\\COM" + std::to_string(ANumber);
    HANDLE line = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open COM%d (error %lu): is it there, and free?\n", ANumber, GetLastError());
        std::exit(1);
    }
    DCB settings {};
    settings.DCBlength = sizeof settings;
    GetCommState(line, &settings);
    settings.BaudRate = CBR_2400;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    COMMTIMEOUTS timeouts {MAXDWORD, MAXDWORD, 1000, 0, 0};
    if (!SetCommState(line, &settings) || !SetCommTimeouts(line, &timeouts)) {
        std::fprintf(stderr, "cannot set COM%d to 2400 8N1 (error %lu)\n", ANumber, GetLastError());
        std::exit(1);
    }
    PurgeComm(line, PURGE_RXCLEAR);
    return line;
}

/// Calls AOnByte with each byte read from ALine, until reading fails.
template <typename OnByte>
void ReadComLine(HANDLE ALine, OnByte AOnByte)
{
    for (;;) {
        char byte = 0;
        DWORD got = 0;
        if (!ReadFile(ALine, &byte, 1, &got, nullptr)) {
            std::fprintf(stderr, "reading the serial line failed (error %lu)\n", GetLastError());
            return;
        }
        if (got == 1)
            AOnByte(byte);
    }
}

inline bool IsSoundCode(char AByte)
{
    return (AByte >= 'a' && AByte <= 'z') || (AByte >= '0' && AByte <= '9');
}

}  // namespace bench
