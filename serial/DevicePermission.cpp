/*
 * Explains in words why opening a device was refused, for a caller that has already been refused:
 * nothing here tries to open it. WhyNotPermitted tests the device's mode as the kernel does, owner
 * first and then group. It compares the groups this process holds with those the account database
 * lists, which tells a missing membership from one that needs a new login.
 */
#include "serial/DevicePermission.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string GroupName(gid_t AGroup)
{
    // Later lookups may reuse the entry's storage, so the name is returned as a copy; a group
    // without an entry is shown by its number.
    const group* entry = getgrgid(AGroup);
    return entry ? entry->gr_name : std::to_string(AGroup);
}

bool ThisProcessIsIn(gid_t AGroup)
{
    // The first call only counts the groups and the second fetches them; a failure, -1, counts as
    // none.
    std::vector<gid_t> groups(std::max(getgroups(0, nullptr), 0));
    groups.resize(std::max(getgroups(int(groups.size()), groups.data()), 0));
    // getgroups need not list the effective group, so that one is compared separately.
    return getegid() == AGroup || std::find(groups.begin(), groups.end(), AGroup) != groups.end();
}

// As the account database has it now: what the user gets at the next login.
bool ThisUserIsIn(gid_t AGroup)
{
    const passwd* user = getpwuid(getuid());
    if (!user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(count);
    // When 64 places are too few, the call fails but leaves the number needed in count, which
    // sizes the second try.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(count);
    return std::find(groups.begin(), groups.end(), AGroup) != groups.end();
}

std::string Mode(mode_t AMode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03o", unsigned(AMode & 0777));
    return text;
}

}  // namespace

std::string UserName(uid_t AUser)
{
    const passwd* entry = getpwuid(AUser);
    return entry ? entry->pw_name : std::to_string(AUser);
}

std::string WhyNotPermitted(const std::string& ADevice)
{
    struct stat device {};
    // stat needs no rights on the device itself, only on the directories leading to it.
    if (stat(ADevice.c_str(), &device) != 0)
        return std::string(": permission denied; this user may not reach it: ") + std::strerror(errno);
    if (!S_ISCHR(device.st_mode))
        return ": cannot be opened as a serial port: it is not a device, and this user may not open it";
    const std::string group = GroupName(device.st_gid);
    const std::string how = "(owner " + UserName(device.st_uid) + ", group " + group + ", mode "
                            + Mode(device.st_mode) + ")";
    const std::string guarded = ": permission denied " + how + "; its mode lets this user in, so an access list or "
                                "a security policy keeps it out (getfacl " + ADevice + " shows the list)";
    const auto mayReadAndWrite = [&](mode_t ARead, mode_t AWrite) {
        // Both bits must be set: an owner with mode 0440 has 0400 of the 0600 needed, which is not
        // enough.
        return (device.st_mode & (ARead | AWrite)) == (ARead | AWrite);
    };
    // The owner's rights are the only ones that count for the owner, and the group's for its members.
    if (device.st_uid == geteuid())
        return mayReadAndWrite(S_IRUSR, S_IWUSR)
                   ? guarded
                   : ": permission denied " + how + ": its mode keeps out its owner, this user, too: chmod u+rw " + ADevice;
    const bool groupMayUseIt = mayReadAndWrite(S_IRGRP, S_IWGRP);
    if (ThisProcessIsIn(device.st_gid) && groupMayUseIt)
        return guarded;
    if (groupMayUseIt) {
        if (ThisUserIsIn(device.st_gid))
            // A user's service manager, kept running by lingering, keeps the groups it started with.
            return ": permission denied; your user was added to the '" + group + "' group after this session began: "
                   "log out and in again (for a service of your user's: sudo systemctl restart user@"
                   + std::to_string(getuid()) + ")";
        return ": permission denied; add your user to the '" + group + "' group and log in again";
    }
    // Reached when the group lacks read or write, as with mode 0600 or 0640, so joining it would
    // not help.
    return ": permission denied; only its owner may open it " + how + ": let a group of yours read and write it, "
           "as a udev rule does with GROUP=\"dialout\", MODE=\"0660\"";
}
