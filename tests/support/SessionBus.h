#pragma once
/// A D-Bus session bus of the test's own, as every desktop session has one. A program on a display
/// looks for its session bus as it starts (Qt's accessibility does); with none, D-Bus forks to
/// start one of its own, and a child forked from a program built with AddressSanitizer can hang
/// there for good, on a lock of the sanitizer's that another thread held as it forked.

#include <string>

#include "tests/support/Process.h"

class SessionBus {
public:
    explicit SessionBus(const std::string& AFolder);

    /// What DBUS_SESSION_BUS_ADDRESS is set to for a program on this bus; empty if it did not start.
    const std::string& Address() const { return FAddress; }

private:
    std::string FSaid;
    Process FDaemon;
    std::string FAddress;
};
