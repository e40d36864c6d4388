#include "audio/SoundFileIdentity.h"

#include <fcntl.h>
#include <io.h>
#include <string_view>
#include <windows.h>
#include <winternl.h>

namespace {

// The program's paths are in the ANSI code page, as PlaySoundA's are and QFile::encodeName gives
// them; made wide here so that CreateFileW, not the C runtime's narrow open, reads them.
std::wstring Wide(const std::string& APath)
{
    if (APath.empty() || APath.find('\0') != std::string::npos)
        return {};
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, APath.data(), int(APath.size()), nullptr, 0);
    std::wstring wide(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, APath.data(), int(APath.size()), wide.data(), length);
    return wide;
}

// A name such as "con.wav" or "COM1" is a device wherever it stands, and opening a serial port
// raises its lines; Windows spells out such a path as one in the device space (\\.\), as it does
// a pipe's. Those are refused before anything is opened.
bool NamesADevice(const std::wstring& APath)
{
    const DWORD length = GetFullPathNameW(APath.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return true;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(APath.c_str(), length, full.data(), nullptr));
    return std::wstring_view(full).starts_with(L"\\\\.\\");
}

// The handle's file as it is now; false when it is not a regular file on a disk.
// Asked piece by piece, not by GetFileInformationByHandle: that one also looks up the volume's
// serial number, which under Wine is a round trip to its mount manager and took 0.5 to 0.7 ms of
// every repeated sound; what is asked here is answered from the file itself in a few microseconds.
// The sounds are the files of one folder, so the file index names the file, as it does on its
// volume; a sound reached through a link on another volume is still told from a cached one by its
// size and times.
bool IdentityOf(HANDLE AFile, SoundFileIdentity& AIdentity)
{
    FILE_BASIC_INFO basic {};
    FILE_STANDARD_INFO standard {};
    FILE_INTERNAL_INFORMATION index {};
    IO_STATUS_BLOCK status {};
    if (GetFileType(AFile) != FILE_TYPE_DISK
        || !GetFileInformationByHandleEx(AFile, FileBasicInfo, &basic, sizeof basic)
        || !GetFileInformationByHandleEx(AFile, FileStandardInfo, &standard, sizeof standard)
        || standard.Directory || (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || NtQueryInformationFile(AFile, &status, &index, sizeof index, FileInternalInformation) < 0)
        return false;
    AIdentity.Device = 0;
    AIdentity.Inode = std::uint64_t(index.IndexNumber.QuadPart);
    AIdentity.Size = standard.EndOfFile.QuadPart;
    AIdentity.Modified = basic.LastWriteTime.QuadPart;
    AIdentity.Changed = basic.ChangeTime.QuadPart;
    return true;
}

// Shared every way, so that the user can still write over, rename or delete a sound while it plays,
// as on the other systems.
HANDLE OpenExisting(const std::string& APath, DWORD AAccess)
{
    const std::wstring path = Wide(APath);
    if (path.empty() || NamesADevice(path))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), AAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<SoundFileIdentity> SoundFileIdentity::Of(const std::string& APath)
{
    const HANDLE file = OpenExisting(APath, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    SoundFileIdentity identity;
    const bool regular = IdentityOf(file, identity);
    CloseHandle(file);
    if (!regular)
        return std::nullopt;
    return identity;
}

int OpenRegularSoundFile(const std::string& APath, SoundFileIdentity& AIdentity)
{
    const HANDLE file = OpenExisting(APath, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (!IdentityOf(file, AIdentity)) {
        CloseHandle(file);
        return -1;
    }
    // The descriptor owns the handle from here: closing it closes the file.
    const int fd = _open_osfhandle(intptr_t(file), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        CloseHandle(file);
    return fd;
}

bool SoundFileUnchanged(int ADescriptor, const SoundFileIdentity& AIdentity)
{
    SoundFileIdentity now;
    const auto file = HANDLE(_get_osfhandle(ADescriptor));
    return file == INVALID_HANDLE_VALUE || !IdentityOf(file, now)
        || (now.Size == AIdentity.Size && now.Modified == AIdentity.Modified);
}
