#include "audio/SoundFileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::int64_t Nanoseconds(const timespec& ATime)
{
    return std::int64_t(ATime.tv_sec) * 1'000'000'000 + ATime.tv_nsec;
}

}  // namespace

std::optional<SoundFileIdentity> SoundFileIdentity::Of(const std::string& APath)
{
    struct stat status {};
    if (stat(APath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return Of(status);
}

SoundFileIdentity SoundFileIdentity::Of(const struct stat& AStatus)
{
    return {std::uint64_t(AStatus.st_dev), std::uint64_t(AStatus.st_ino), std::int64_t(AStatus.st_size),
            Nanoseconds(AStatus.st_mtim), Nanoseconds(AStatus.st_ctim)};
}

// Opened without waiting, so that a FIFO or a device that has taken a sound file's name cannot
// stop the caller; anything but a regular file is refused before a byte is read.
int OpenRegularSoundFile(const std::string& APath, SoundFileIdentity& AIdentity)
{
    if (APath.find('\0') != std::string::npos)
        return -1;
    int fd = open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    AIdentity = SoundFileIdentity::Of(st);
    return fd;
}

bool SoundFileUnchanged(int ADescriptor, const SoundFileIdentity& AIdentity)
{
    struct stat now {};
    return fstat(ADescriptor, &now) != 0
        || (std::int64_t(now.st_size) == AIdentity.Size && Nanoseconds(now.st_mtim) == AIdentity.Modified);
}
