#pragma once
/// Which device port n (COMn) stands for. The environment variable TAVRINO_COMn names it when it is
/// set: a bare name such as ttyUSB0 in /dev, a relative path from the working directory. Without
/// it, COMn is the n-th serial port present: first the USB adapters, by their /dev/serial/by-id
/// names in sorted order (so an adapter keeps its number whichever socket it is in), then the
/// built-in ports that have hardware behind them.

#include <string>
#include <vector>

struct SerialPortPresent {
    std::string Device;       // the path opened: a /dev/serial/by-id link, or /dev/ttyS0
    std::string Description;  // what it is, as far as the system tells: "Arduino Uno", "16550A"
};

/// The serial ports present, in the order COM1, COM2, ... take them. AById is where the USB
/// adapters' stable names are.
std::vector<SerialPortPresent> SerialPortsPresent(const std::string& AById = "/dev/serial/by-id");

/// The device COMn stands for; empty when TAVRINO_COMn is not set and fewer than n ports are present.
std::string ComPortDevice(int ANumber);

/// "COM1: /dev/ttyACM0, Arduino Uno", for the chooser's items; "COM4: no serial port" when none.
/// APresent: SerialPortsPresent(), looked up once for all the items.
std::string DescribeComPort(int ANumber, const std::vector<SerialPortPresent>& APresent);

/// "the serial ports present are /dev/serial/by-id/usb-FTDI_... (FT232R USB UART), /dev/ttyS0
/// (16550A)", or "no serial port is present", for messages.
std::string ListSerialPorts();
