// The serial ports present on Windows, by the names Device Manager shows under Ports (COM & LPT):
// "USB Serial Port (COM3)". Ports that a driver makes without a device of that class (some
// virtual ports, and Wine's) are listed by Windows' map of serial devices, under their COM name.

#ifndef NOMINMAX
#define NOMINMAX  // no min and max macros from windows.h, which would break std::min and std::max
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>

#include <QString>

#include "serial/SerialPorts.h"

namespace {

// The Ports (COM & LPT) device class.
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The port's number in "COM3", 0 for a name that is no COM port's ("LPT1").
int ComNumber(const std::string& AName)
{
    if (AName.size() < 4 || AName.compare(0, 3, "COM") != 0)
        return 0;
    return std::atoi(AName.c_str() + 3);
}

std::string RegistryText(HKEY AKey, const wchar_t* AName)
{
    wchar_t text[256] = {};
    DWORD size = sizeof text - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(AKey, AName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return {};
    return QString::fromWCharArray(text).toStdString();
}

void AddDevicesOfPortsClass(std::vector<SerialPortPresent>& APorts)
{
    HDEVINFO devices = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const std::string name = RegistryText(key, L"PortName");
        RegCloseKey(key);
        if (!ComNumber(name))
            continue;
        wchar_t friendly[256] = {};
        const bool named = SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                             reinterpret_cast<BYTE*>(friendly),
                                                             sizeof friendly - sizeof(wchar_t), nullptr);
        APorts.push_back({name, named ? QString::fromWCharArray(friendly).toStdString() : std::string()});
    }
    SetupDiDestroyDeviceInfoList(devices);
}

void AddMappedPorts(std::vector<SerialPortPresent>& APorts)
{
    HKEY map = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t value[256] = {}, data[64] = {};
        DWORD valueSize = 255, dataSize = sizeof data - sizeof(wchar_t), type = 0;
        if (RegEnumValueW(map, index, value, &valueSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize)
            != ERROR_SUCCESS)
            break;
        const std::string name = QString::fromWCharArray(data).toStdString();
        const bool listed = std::any_of(APorts.begin(), APorts.end(), [&](const auto& p) { return p.Device == name; });
        if (type == REG_SZ && ComNumber(name) && !listed)
            APorts.push_back({name, {}});
    }
    RegCloseKey(map);
}

}  // namespace

std::vector<SerialPortPresent> SerialPortsPresent()
{
    std::vector<SerialPortPresent> ports;
    AddDevicesOfPortsClass(ports);
    AddMappedPorts(ports);
    std::sort(ports.begin(), ports.end(),
              [](const auto& a, const auto& b) { return ComNumber(a.Device) < ComNumber(b.Device); });
    return ports;
}

std::string DescribeComPort(int ANumber, const std::vector<SerialPortPresent>& APresent)
{
    const std::string name = "COM" + std::to_string(ANumber);
    for (const auto& port : APresent)
        if (port.Device == name)
            return port.Description.empty() ? name : port.Description;
    return name + ": no serial port";
}

std::string ListSerialPorts()
{
    std::string list;
    for (const auto& port : SerialPortsPresent()) {
        // A friendly name already ends with its port's: "USB Serial Port (COM3)".
        const bool named = port.Description.find(port.Device) != std::string::npos;
        list += (list.empty() ? "" : ", ") + (named ? port.Description
                                              : port.Device + (port.Description.empty() ? "" : " (" + port.Description + ")"));
    }
    return list.empty() ? "no serial port is present" : "the serial ports present are " + list;
}
