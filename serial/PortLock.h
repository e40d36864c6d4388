#pragma once
/// The lock file Qt's serial port keeps while it has a device open (/run/lock/LCK..ttyUSB0), and
/// the process it names. Qt takes a lock over by itself when its process is gone and the file can
/// be removed; this is for the rest: a process that is still ending, or has ended and left a file
/// that this user may not remove (another user's, in the sticky lock folder).

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

class PortLock {
public:
    /// The lock of ADevice (the path the port is opened by), when there is one.
    static std::optional<PortLock> Of(const std::string& ADevice);

    /// True once the process that took the lock no longer runs: gone, or ended and waiting for its
    /// parent to collect it. One that is ending (killed, its last threads still winding down) is
    /// waited for, up to AWait.
    bool OwnerEnded(std::chrono::milliseconds AWait) const;
    /// Removes the file, as Qt removes a stale lock, unless a process holds it; false when it is
    /// held, or this user may not remove it.
    bool Remove() const;
    /// The process that took it, as the lock names it: "process 1234 (Tavrino, run by quiz)".
    std::string Owner() const;

    /// Qt ends the process itself, with exit(), when the display its windows are on goes away (the
    /// desktop session ending under it): no window is closed then, nor any port, and their lock
    /// files would be left behind, as a killed program's are, for the next user to find. The lock
    /// of this process's port at APath is removed at exit until it is given back to Qt, which
    /// removes it itself when it closes the port.
    static void RemoveAtExit(const std::string& APath);
    static void GiveBack(const std::string& APath);

    std::string Path;
    pid_t Pid = 0;
    std::string Program;  // as the lock names it
    std::string Host;     // where it ran
    std::string User;     // who owns the file
};
