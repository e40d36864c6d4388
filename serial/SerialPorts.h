#pragma once
/// The serial ports present, as the system names them, for the chooser's tooltips and for
/// messages. Each system finds them its own way (SerialPortsLinux.cpp, SerialPortsWindows.cpp).

#include <string>
#include <vector>

struct SerialPortPresent {
    std::string Device;       // what is opened: a /dev/serial/by-id link, /dev/ttyS0; COM3
    std::string Description;  // what it is, as far as the system tells: "Arduino Uno", "USB Serial Port (COM3)"
};

/// The serial ports present, in the order of their port numbers.
std::vector<SerialPortPresent> SerialPortsPresent();

/// For the chooser's items: "COM1: /dev/ttyACM0, Arduino Uno" on Linux, "USB Serial Port (COM3)" on
/// Windows; "COM4: no serial port" when none. APresent: SerialPortsPresent(), looked up once for
/// all the items.
std::string DescribeComPort(int ANumber, const std::vector<SerialPortPresent>& APresent);

/// "the serial ports present are /dev/serial/by-id/usb-FTDI_... (FT232R USB UART), /dev/ttyS0
/// (16550A)", or "no serial port is present", for messages.
std::string ListSerialPorts();
