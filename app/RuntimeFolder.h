#pragma once
/// Started without XDG_RUNTIME_DIR (through su, runuser or sudo, or from a service that does not set
/// it), the program takes the user's own runtime folder where the system made one
/// (/run/user/UID), as a login would have: that is where the user's sound server listens, and Qt
/// looks there too instead of warning that it is not set. Windows has no such folder: there it does
/// nothing.

void UseTheUsersRuntimeFolder();
