// Which device each COMn stands for: named by TAVRINO_COMn, or found among the ports present.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "serial/SerialPortsLinux.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SoundFolder.h"

namespace fs = std::filesystem;

TEST(SerialPorts, USBAdaptersComeFirstByTheirStableNamesThenTheBuiltInPorts)
{
    // A /dev/serial/by-id of the test's own, as udev makes it for two adapters; one link is left
    // behind by an adapter that has gone.
    SoundFolder folder;
    PseudoTerminal uno, ftdi;
    // The links are made by relative path but looked up under folder.Path(), so the test needs the
    // SoundFolder's folder to be the working directory.
    fs::create_directory("by-id");
    fs::create_symlink(uno.Device(), "by-id/usb-Arduino__www.arduino.cc__0043_5573631383735170E0A1-if00");
    fs::create_symlink(ftdi.Device(), "by-id/usb-FTDI_FT232R_USB_UART_A600XYZ-if00-port0");
    fs::create_symlink("/dev/nonexistent-tty", "by-id/usb-1a86_USB2.0-Serial-if00-port0");

    const auto ports = SerialPortsPresent(folder.Path() + "/by-id");
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0].Device, folder.Path() + "/by-id/usb-Arduino__www.arduino.cc__0043_5573631383735170E0A1-if00");
    // The description is cut from the link's name: "usb-", the serial number and "-if00" go, and
    // each run of underscores becomes one space.
    EXPECT_EQ(ports[0].Description, "Arduino www.arduino.cc 0043");
    EXPECT_EQ(ports[1].Device, folder.Path() + "/by-id/usb-FTDI_FT232R_USB_UART_A600XYZ-if00-port0");
    EXPECT_EQ(ports[1].Description, "FTDI FT232R USB UART");
    // What follows the two adapters depends on the machine, so only its form is checked: a path in
    // /dev, neither the first adapter again nor the dangling link's target.
    for (std::size_t i = 2; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].Device.rfind("/dev/", 0), 0u) << ports[i].Device;
        EXPECT_NE(ports[i].Device, uno.Device()) << "an adapter is listed twice";
        EXPECT_NE(ports[i].Device, "/dev/nonexistent-tty");
    }
}

TEST(SerialPorts, TavrinoComNamesADeviceInDevOrAPathFromTheWorkingDirectory)
{
    SoundFolder folder;
    struct Case {
        const char* Named;
        std::string Device;
    };
    // A bare name is looked for in /dev; one with a slash is a path, taken from the working
    // directory when relative, with a leading "./" dropped.
    const Case cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI-if00-port0", "/dev/serial/by-id/usb-FTDI-if00-port0"},
        {"links/com1", folder.Path() + "/links/com1"},
        {"./com1", folder.Path() + "/com1"},
    };
    for (const Case& c : cases) {
        setenv("TAVRINO_COM7", c.Named, 1);
        EXPECT_EQ(ComPortDevice(7), c.Device) << c.Named;
    }
    unsetenv("TAVRINO_COM7");
    // Both sides are conditions, so this holds on any machine: with fewer than nine ports COM9 has
    // no device, with nine or more it must have one.
    EXPECT_EQ(ComPortDevice(9) == "", SerialPortsPresent().size() < 9);
    EXPECT_EQ(DescribeComPort(9, SerialPortsPresent()) == "COM9: no serial port", SerialPortsPresent().size() < 9);
}
