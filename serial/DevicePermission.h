#pragma once
/// What a user who may not open a serial device can do about it, read off the device's owner,
/// group and mode and the groups of this process and of its user. On most systems the serial
/// ports are the 'dialout' group's, but not on every one (Arch's are 'uucp''s), and a port that is
/// a console, or a device made by hand, may be its owner's alone, where no group helps.

#include <string>
#include <sys/types.h>

/// The end of the refusal that follows "COM1 (/dev/ttyS0)": ": permission denied; ..." with what
/// to do, or ": cannot be opened as a serial port: ..." for a path that is not a device at all.
std::string WhyNotPermitted(const std::string& ADevice);

/// AUser's name, or its number where the account database has none.
std::string UserName(uid_t AUser);
