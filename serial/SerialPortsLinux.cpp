/*
 * Builds the numbered list of ports and answers from it which device a COM number means. Resolved
 * link targets are collected on the way, so that a port found through Qt as well is not numbered
 * twice. A device named in the environment wins over the list, and the texts for the chooser and
 * for messages are put together from the same entries.
 */
#include "serial/SerialPortsLinux.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include <QSerialPortInfo>

namespace fs = std::filesystem;

namespace {

// "usb-Arduino__www.arduino.cc__0043_557363...-if00" says what the adapter is, once its serial
// number and interface are taken off.
std::string DescriptionFromId(const std::string& AName)
{
    std::string name = AName.starts_with("usb-") ? AName.substr(4) : AName;
    if (auto at = name.rfind("-if"); at != std::string::npos)
        name.erase(at);
    // With "usb-A__B__0043_5573-if00" the name is "A__B__0043_5573" here and becomes "A__B__0043".
    // An underscore at the very start is no cut, as nothing would remain.
    if (auto at = name.rfind('_'); at != std::string::npos && at > 0)
        name.erase(at);
    std::string words;
    // A run of underscores gives one space and leading ones give none: "A__B__0043" reads "A B
    // 0043".
    for (char c : name)
        if (c != '_' || (!words.empty() && words.back() != ' '))
            words += c == '_' ? ' ' : c;
    return words;
}

}  // namespace

std::vector<SerialPortPresent> SerialPortsPresent(const std::string& AById)
{
    std::vector<SerialPortPresent> ports;
    std::set<std::string> reached;  // the devices the links stand for, not to be listed twice
    std::error_code error;
    std::vector<fs::path> links;
    // With an error code, a missing folder gives an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator(AById, error))
        links.push_back(entry.path());
    // Directory order is unspecified, and the position in this list decides the COM number.
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
        const fs::path device = fs::canonical(link, error);
        if (error)
            continue;  // a link left behind by a device that has gone
        reached.insert(device.string());
        ports.push_back({link.string(), DescriptionFromId(link.filename().string())});
    }

    std::vector<SerialPortPresent> builtIn;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string device = info.systemLocation().toStdString();
        if (!reached.contains(fs::weakly_canonical(device, error).string()))
            builtIn.push_back({device, info.description().toStdString()});
    }
    // This is text order, so /dev/ttyS10 comes before /dev/ttyS2.
    std::sort(builtIn.begin(), builtIn.end(), [](const auto& a, const auto& b) { return a.Device < b.Device; });
    ports.insert(ports.end(), builtIn.begin(), builtIn.end());
    return ports;
}

std::vector<SerialPortPresent> SerialPortsPresent()
{
    return SerialPortsPresent("/dev/serial/by-id");
}

namespace {

// A null APresent means the ports are looked up here, and only when the variable is unset or
// empty.
std::string ComPortDevice(int ANumber, const std::vector<SerialPortPresent>* APresent)
{
    const std::string variable = "TAVRINO_COM" + std::to_string(ANumber);
    if (const char* named = std::getenv(variable.c_str()); named && *named) {
        const std::string device = named;
        if (device.front() == '/')
            return device;
        if (device.find('/') == std::string::npos)
            return "/dev/" + device;
        // Normalised as text only, so a link stays a link and is not replaced by its target.
        return (fs::current_path() / device).lexically_normal().string();
    }
    const auto ports = APresent ? *APresent : SerialPortsPresent();
    // COM1 is element 0; the test for at least 1 comes before the cast, which would make a
    // negative number huge.
    return ANumber >= 1 && std::size_t(ANumber) <= ports.size() ? ports[std::size_t(ANumber) - 1].Device : "";
}

}  // namespace

std::string ComPortDevice(int ANumber)
{
    return ComPortDevice(ANumber, nullptr);
}

std::string DescribeComPort(int ANumber, const std::vector<SerialPortPresent>& APresent)
{
    const std::string com = "COM" + std::to_string(ANumber) + ": ";
    const std::string device = ComPortDevice(ANumber, &APresent);
    if (device.empty())
        return com + "no serial port";
    for (const auto& port : APresent) {
        std::error_code error;
        // The second test matches a variable naming /dev/ttyACM0 with the by-id link listed for
        // it.
        if (port.Device == device || fs::equivalent(port.Device, device, error))
            return com + fs::weakly_canonical(device, error).string()
                 + (port.Description.empty() ? "" : ", " + port.Description);
    }
    return com + device;
}

std::string ListSerialPorts()
{
    std::string list;
    for (const auto& port : SerialPortsPresent())
        list += (list.empty() ? "" : ", ") + port.Device + (port.Description.empty() ? "" : " (" + port.Description + ")");
    return list.empty() ? "no serial port is present" : "the serial ports present are " + list;
}
