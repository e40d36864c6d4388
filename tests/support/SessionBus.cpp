/*
 * Starts a dbus-daemon for the test and waits until its output file holds a full first line, which
 * is kept as the bus address.
 */
#include "tests/support/SessionBus.h"

#include <fstream>
#include <iterator>

#include "tests/support/Pump.h"

// Members are set up in the order of their declaration, so FSaid must stay ahead of FDaemon.
SessionBus::SessionBus(const std::string& AFolder)
    : FSaid(AFolder + "/session-bus.txt"),
      FDaemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, FSaid)
{
    PumpUntil([&] {
        std::ifstream in(FSaid);
        const std::string said {std::istreambuf_iterator<char>(in), {}};
        const auto end = said.find('\n');  // written whole once the bus listens
        if (end != std::string::npos)
            FAddress = said.substr(0, end);
        return !FAddress.empty();
    });
}
