// The program one would write for this job on Windows with winmm alone, to measure Tavrino
// against: COM1 read a byte at a time, and each code's file handed to PlaySoundA the moment it
// comes, asynchronously, a new sound cutting off the one before as PlaySound does.
// Usage: winmm_player [PORT], in a folder of sounds named after their codes (COM1 by default).

#include <cstdlib>
#include <string>

#include <windows.h>
#include <mmsystem.h>

#include "bench/ComLine.h"

int main(int argc, char** argv)
{
    HANDLE line = bench::OpenComLine(argc > 1 ? std::atoi(argv[1]) : 1);
    bench::ReadComLine(line, [](char AByte) {
        if (bench::IsSoundCode(AByte))
            PlaySoundA((std::string(1, AByte) + ".wav").c_str(), nullptr, SND_ASYNC | SND_FILENAME);
    });
    return 1;
}
