// Reading sound files: whatever a file holds, opening and decoding it ends, without a crash or a
// read past the end.

#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "audio/SoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    static const int file = memfd_create("sound.wav", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (ftruncate(file, 0) != 0 || pwrite(file, AData, ASize, 0) != ssize_t(ASize))
        return 0;
    if (auto sound = SoundFile::Open(path))
        sound->DecodeAll();
    return 0;
}
