// Fills a folder with a sample sound for every code: a.wav to z.wav and 0.wav to 9.wav.
// Usage: make-tones FOLDER [SECONDS]   (each tone 0.25 s long unless told)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <sndfile.h>

#include "scripts/tones/ToneFile.h"

int main(int argc, char** argv)
{
    const double seconds = argc == 3 ? std::atof(argv[2]) : 0.25;
    if (argc < 2 || argc > 3 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: %s FOLDER [SECONDS]\n", argv[0]);
        return 2;
    }
    try {
        for (const char* code = tones::Codes; *code; ++code)
            tones::WriteWav(std::string(argv[1]) + "/" + *code + ".wav", tones::ToneOf(*code, seconds), SF_FORMAT_PCM_16);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-tones: %s\n", e.what());
        return 1;
    }
    return 0;
}
