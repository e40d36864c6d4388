#pragma once
/// Which device port n (COMn) stands for on Linux. The environment variable TAVRINO_COMn names it
/// when it is set: a bare name such as ttyUSB0 in /dev, a relative path from the working directory.
/// Without it, COMn is the n-th serial port present: first the USB adapters, by their
/// /dev/serial/by-id names in sorted order (so an adapter keeps its number whichever socket it is
/// in), then the built-in ports that have hardware behind them.

#include <string>
#include <vector>

#include "serial/SerialPorts.h"

/// SerialPortsPresent(), with the USB adapters' stable names looked for in AById.
std::vector<SerialPortPresent> SerialPortsPresent(const std::string& AById);

/// The device COMn stands for; empty when TAVRINO_COMn is not set and fewer than n ports are present.
std::string ComPortDevice(int ANumber);
