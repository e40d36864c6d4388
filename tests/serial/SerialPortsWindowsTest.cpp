// The ports Windows knows, by the names the chooser's tooltips show, under Wine with COM1 mapped.

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "serial/SerialPorts.h"
#include "tests/serial/WineDevice.h"

TEST(SerialPorts, AMappedPortIsListedAndOneThatIsNotSaysSo)
{
    if (!WineDevice::Offered())
        GTEST_SKIP() << "COM1 is mapped only when run by tests/serial/wine-with-pty-as-com1";
    const auto ports = SerialPortsPresent();
    // Wine makes no device of the Ports class: its ports come from Windows' map of serial devices,
    // by their COM names alone.
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [](const auto& p) { return p.Device == "COM1"; }));
    EXPECT_EQ(DescribeComPort(1, ports), "COM1");
    const int absent = std::atoi(std::getenv("TAVRINO_TEST_NO_SUCH_PORT"));
    EXPECT_EQ(DescribeComPort(absent, ports), "COM" + std::to_string(absent) + ": no serial port");
}
