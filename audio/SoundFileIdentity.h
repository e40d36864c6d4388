#pragma once
/// Which file, in which state, and how the engine opens one: the system's own part of reading a
/// sound file, in a file for each system (SoundFileIdentityPosix.cpp, SoundFileIdentityWindows.cpp).
/// A file is the same while its device and file number are; it is unchanged while its size, its
/// modification time and its change time are too. The change time cannot be put back by hand, so
/// a file rewritten with its old size and modification time is still seen as changed (on Windows,
/// whose change time is its metadata's, the last write time and the size carry most of it).

#include <cstdint>
#include <optional>
#include <string>

struct stat;

struct SoundFileIdentity {
    std::uint64_t Device = 0;  // st_dev; on Windows 0, the sounds being one folder's files
    std::uint64_t Inode = 0;   // st_ino; on Windows, the file index
    std::int64_t Size = 0;
    std::int64_t Modified = 0;  // in the system's own ticks (nanoseconds; on Windows, 100 ns)
    std::int64_t Changed = 0;

    /// The regular file at APath as it is now; none when there is none (missing, a folder, a FIFO,
    /// a device), without opening it for reading.
    static std::optional<SoundFileIdentity> Of(const std::string& APath);
    /// POSIX's own, from what stat() said.
    static SoundFileIdentity Of(const struct stat& AStatus);
    bool operator==(const SoundFileIdentity& AOther) const = default;
};

/// Opens the regular file at APath for reading, as a C runtime descriptor that libsndfile takes
/// (sf_open_fd), and gives its identity as it was opened. Never waits: a FIFO or a device that has
/// taken a sound file's name is refused before a byte is read (on Windows, so is a path that names
/// a device at all). -1 when it is not a regular file or cannot be read.
int OpenRegularSoundFile(const std::string& APath, SoundFileIdentity& AIdentity);

/// Whether the file open as ADescriptor still has the size and the modification time it had as
/// AIdentity: false once it has been written over in place.
bool SoundFileUnchanged(int ADescriptor, const SoundFileIdentity& AIdentity);
