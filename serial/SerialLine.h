#pragma once
/// The serial line under the serial control: one system's way of opening a port, setting it up and
/// hearing what arrives (SerialLineLinux.cpp, SerialLineWindows.cpp). The control's rules (its
/// properties, what it hands over and when it raises OnComm) are the control's, the same on every
/// system; the line only carries bytes and says how it went.

#include <functional>
#include <memory>
#include <string>

#include <QByteArray>

#include "serial/LineSettings.h"

/// What the control asks of the line: read by the line whenever it opens, or opens again by itself.
struct LineConfig {
    int CommPort = 1;
    LineSettings Settings;
    int Handshaking = 0;  // the control's Handshaking: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    bool DTREnable = false;
    bool RTSEnable = false;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    virtual bool IsOpen() const = 0;
    /// Opens port AConfig.CommPort with the rest of the config. ADropWaiting: what waits on the line
    /// is dropped first. Throws Exception, saying what failed and what to do, and is closed then.
    virtual void Open(bool ADropWaiting = true) = 0;
    virtual void Close() = 0;
    /// While open, the config's settings, flow control or modem lines changed: put them in force.
    /// The settings give why the line refuses them (empty when they are in force); the others
    /// throw Exception.
    virtual std::string ApplySettings() = 0;
    virtual void ApplyFlowControl() = 0;
    virtual void ApplyModemLines() = 0;
    /// Takes what has arrived since last asked.
    virtual QByteArray TakeArrived() = 0;
    /// A device that went away is no longer waited for: another port is chosen.
    virtual void StopAwaiting() = 0;
    /// "COM3" and, where it says more, the device it is: "COM3 (/dev/ttyS2)". For messages.
    virtual std::string PortName() const = 0;

    /// Set by the control, called on the window thread: bytes have arrived; the line closed itself
    /// because its device went away (it opens again by itself once the device is back).
    std::function<void()> OnArrived;
    std::function<void()> OnGone;

protected:
    [[noreturn]] void Refuse(const std::string& AWhat) const;
    /// " is in use by another program; close that program or pick another port", with AWho (", process
    /// 1234 (Tavrino, run by quiz)") where the system tells.
    static std::string InUse(const std::string& AWho = {});
};

/// The line of the system this is built for, on AConfig, which outlives it.
std::unique_ptr<SerialLine> MakeSerialLine(const LineConfig& AConfig);
