#include "platform/vcl/SysUtils.h"

#include <sys/stat.h>

bool FileExists(const std::string& AFileName)
{
    // A name with a NUL byte cannot reach the operating system whole, so it names no file.
    if (AFileName.find('\0') != std::string::npos)
        return false;
    // The C runtime's stat on both systems: on Windows (msvcrt's) it takes the name in the ANSI
    // code page, as PlaySoundA does, and finds it as Windows does, whatever the letters' case.
    struct stat st {};
    return stat(AFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
