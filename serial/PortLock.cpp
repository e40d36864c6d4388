#include "serial/PortLock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "serial/DevicePermission.h"

namespace {

// Where Qt's serial port keeps its lock: the first of these folders that may be read and either
// holds the file already or may be written, the port's name with '/' as '_' after "LCK..".
std::string LockPathOf(std::string ADevice)
{
    if (ADevice.starts_with("/dev/"))
        ADevice.erase(0, 5);
    std::replace(ADevice.begin(), ADevice.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                               "/var/lock/lockdev", "/run/lock"}) {
        const std::string path = std::string(folder) + "/LCK.." + ADevice;
        if (access(folder, R_OK) == 0 && (access(path.c_str(), F_OK) == 0 || access(folder, W_OK) == 0))
            return path;
    }
    return {};
}

// The state letter of /proc/<pid>/stat: 'Z' once the process's first thread has ended.
char StateOf(pid_t APid)
{
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

// The locks to remove at exit, read by whichever thread ends the process: never freed, and only
// tried for, in case the exit cuts a change short.
std::mutex AtExitMutex;
auto* const AtExit = new std::vector<std::string>;
pid_t AtExitOf = 0;  // the process they are of: a child's exit leaves them alone

void RemoveLocksAtExit()
{
    if (getpid() != AtExitOf || !AtExitMutex.try_lock())
        return;
    for (const auto& path : *AtExit)
        unlink(path.c_str());
    AtExitMutex.unlock();
}

}  // namespace

void PortLock::RemoveAtExit(const std::string& APath)
{
    std::lock_guard lock(AtExitMutex);
    if (AtExitOf == 0)
        std::atexit(RemoveLocksAtExit);
    AtExitOf = getpid();
    AtExit->push_back(APath);
}

void PortLock::GiveBack(const std::string& APath)
{
    std::lock_guard lock(AtExitMutex);
    if (auto at = std::find(AtExit->begin(), AtExit->end(), APath); at != AtExit->end())
        AtExit->erase(at);
}

std::optional<PortLock> PortLock::Of(const std::string& ADevice)
{
    PortLock lock;
    lock.Path = LockPathOf(ADevice);
    std::ifstream in(lock.Path);
    if (lock.Path.empty() || !in || !(in >> lock.Pid) || lock.Pid <= 0)
        return std::nullopt;
    in >> lock.Program >> lock.Host;
    std::error_code error;
    if (auto real = std::filesystem::canonical(lock.Path, error); !error)
        lock.Path = real.string();  // /var/lock is a link to /run/lock
    struct stat status {};
    if (stat(lock.Path.c_str(), &status) == 0)
        lock.User = UserName(status.st_uid);
    return lock;
}

std::string PortLock::Owner() const
{
    // A lock of the older kind names only the process.
    return "process " + std::to_string(Pid) + " (" + (Program.empty() ? "" : Program + ", ") + "run by " + User + ")";
}

bool PortLock::OwnerEnded(std::chrono::milliseconds AWait) const
{
    char host[256] = {};
    if (!Host.empty() && (gethostname(host, sizeof host - 1) != 0 || Host != host))
        return false;  // another machine's process, which cannot be seen from here
    if (kill(Pid, 0) != 0 && errno == ESRCH)
        return true;
    if (StateOf(Pid) != 'Z')
        return false;  // running, the port held
    // Its first thread has ended; the rest may need a while on a busy machine, and until they
    // have, its descriptors, the port's among them, are still open. It ends as soon as they have.
    const int ending = int(syscall(SYS_pidfd_open, Pid, 0));
    if (ending < 0)
        return errno == ESRCH;
    pollfd ended {ending, POLLIN, 0};
    const bool gone = poll(&ended, 1, int(AWait.count())) == 1;
    close(ending);
    return gone;
}

bool PortLock::Remove() const
{
    const int fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool removed = flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(Path.c_str()) == 0;
    close(fd);
    return removed;
}
