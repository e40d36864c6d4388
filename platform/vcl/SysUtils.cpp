#include "platform/vcl/SysUtils.h"

#include <sys/stat.h>

bool FileExists(const std::string& AFileName)
{
    // A name with a NUL byte cannot reach the operating system whole, so it names no file.
    if (AFileName.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    return stat(AFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
