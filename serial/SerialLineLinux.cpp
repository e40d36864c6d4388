// The serial line on Linux, on QSerialPort. Port n (COMn) is the device SerialPortsLinux.h says. A
// device that goes away closes the port; once it is back at the same path, the port opens again
// by itself: its folder is watched meanwhile, without polling.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include <QFileSystemWatcher>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "platform/vcl/SysUtils.h"
#include "serial/DevicePermission.h"
#include "serial/Mscommlib_tlb.h"
#include "serial/PortLock.h"
#include "serial/SerialLine.h"
#include "serial/SerialPorts.h"
#include "serial/SerialPortsLinux.h"

using namespace Mscommlib_tlb;
using namespace std::chrono_literals;

namespace {

QSerialPort::Parity QtParity(LineParity AParity)
{
    switch (AParity) {
    case LineParity::None: return QSerialPort::NoParity;
    case LineParity::Even: return QSerialPort::EvenParity;
    case LineParity::Odd: return QSerialPort::OddParity;
    case LineParity::Mark: return QSerialPort::MarkParity;
    case LineParity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits QtStopBits(LineStopBits AStopBits)
{
    switch (AStopBits) {
    case LineStopBits::One: return QSerialPort::OneStop;
    case LineStopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case LineStopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

class SerialLineLinux : public SerialLine {
public:
    explicit SerialLineLinux(const LineConfig& AConfig);
    ~SerialLineLinux() override;

    bool IsOpen() const override { return FPort.isOpen(); }
    void Open(bool ADropWaiting = true) override;
    void Close() override;
    std::string ApplySettings() override;
    void ApplyFlowControl() override;
    void ApplyModemLines() override;
    QByteArray TakeArrived() override;
    void StopAwaiting() override;
    std::string PortName() const override;

private:
    bool SetLine();
    static bool InUse(QSerialPort::SerialPortError AError, const std::string& ADevice);
    bool TakeOverEndedLock(const std::string& ADevice);
    void AskForLowLatency();
    void SetModemLine(int ALine, bool ARaised, const char* AName);
    void DeviceFailed(QSerialPort::SerialPortError AError);
    bool HungUp();
    bool WatchFolders();
    bool DeviceBack() const;
    bool AwaitReturn();
    void TryReopen();

    const LineConfig& FConfig;
    // One port object for the line's whole life: a handler nested in its signal may close and
    // reopen the port, and must not pull the object out from under the signal.
    QSerialPort FPort;
    std::string FOpened;  // the device's path while the port is open
    std::string FLock;    // its lock file's, while it is removed at exit
    // While the device is away: its path, and the folders watched for its return.
    std::string FAwaited;
    std::pair<dev_t, ino_t> FGone {};  // the device node that went away, while the path may still name it
    QFileSystemWatcher FDeviceWatch;
    QTimer FRetry;  // only while the device is there but cannot be opened yet
};

SerialLineLinux::SerialLineLinux(const LineConfig& AConfig) : FConfig(AConfig)
{
    QObject::connect(&FPort, &QSerialPort::readyRead, [this] {
        if (OnArrived)
            OnArrived();
    });
    QObject::connect(&FPort, &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { DeviceFailed(error); });
    QObject::connect(&FDeviceWatch, &QFileSystemWatcher::directoryChanged, [this] { TryReopen(); });
    FRetry.setSingleShot(true);
    FRetry.setInterval(1000);
    QObject::connect(&FRetry, &QTimer::timeout, [this] { TryReopen(); });
}

SerialLineLinux::~SerialLineLinux()
{
    if (FPort.isOpen())
        Close();  // not left to QSerialPort's own close, which would put the line's old settings back
}

std::string SerialLineLinux::PortName() const
{
    const std::string device = !FOpened.empty()    ? FOpened
                               : !FAwaited.empty() ? FAwaited
                                                   : ComPortDevice(FConfig.CommPort);
    return "COM" + std::to_string(FConfig.CommPort) + " (" + (device.empty() ? "no device" : device) + ")";
}

bool SerialLineLinux::SetLine()
{
    const LineSettings& settings = FConfig.Settings;
    return FPort.setBaudRate(settings.Baud) && FPort.setDataBits(static_cast<QSerialPort::DataBits>(settings.DataBits))
           && FPort.setParity(QtParity(settings.Parity)) && FPort.setStopBits(QtStopBits(settings.StopBits));
}

std::string SerialLineLinux::ApplySettings()
{
    return SetLine() ? std::string() : FPort.errorString().toStdString();
}

void SerialLineLinux::Open(bool ADropWaiting)
{
    StopAwaiting();
    const std::string device = ComPortDevice(FConfig.CommPort);
    const auto refuseMissing = [&] {
        Refuse(": no such device; connect it, or set TAVRINO_COM" + std::to_string(FConfig.CommPort)
               + " to the device's path (" + ListSerialPorts() + ")");
    };
    if (device.empty() || access(device.c_str(), F_OK) != 0)
        refuseMissing();
    FPort.setPortName(QString::fromStdString(device));
    SetLine();
    FPort.setFlowControl(QSerialPort::NoFlowControl);
    // Qt sets the line raw as the first thing after opening it, before anything can arrive to be
    // echoed back.
    if (!FPort.open(QIODevice::ReadWrite)
        && !(InUse(FPort.error(), device) && TakeOverEndedLock(device) && FPort.open(QIODevice::ReadWrite))) {
        const QSerialPort::SerialPortError error = FPort.error();
        const std::string reason = FPort.errorString().toStdString();
        FPort.clearError();
        if (error == QSerialPort::DeviceNotFoundError || access(device.c_str(), F_OK) != 0)
            refuseMissing();
        if (InUse(error, device)) {
            const auto lock = PortLock::Of(device);
            if (lock && lock->OwnerEnded(0ms))
                Refuse(" is locked by " + lock->Path + ", left by " + lock->Owner()
                       + ", which has ended; remove the file to free the port: sudo rm " + lock->Path);
            // The lock says which program has it: most often a Tavrino already running, the
            // user's service or one started from the menu.
            Refuse(SerialLine::InUse(lock ? ", " + lock->Owner() : std::string()));
        }
        if (error == QSerialPort::PermissionError)
            Refuse(WhyNotPermitted(device));
        if (error == QSerialPort::UnsupportedOperationError && FConfig.Settings.StopBits == LineStopBits::OneAndHalf)
            Refuse(": 1.5 stop bits are not supported by Linux serial ports");
        Refuse(": cannot be opened as a serial port: " + reason);
    }
    // What waited on the line came while nobody listened (before start-up, while another port was
    // chosen, while the device was away): it is no code the user means now.
    if (ADropWaiting)
        FPort.clear(QSerialPort::Input);
    AskForLowLatency();
    ApplyFlowControl();
    FOpened = std::filesystem::absolute(device).string();
    if (auto lock = PortLock::Of(device); lock && lock->Pid == getpid())
        PortLock::RemoveAtExit(FLock = lock->Path);
    try {
        ApplyModemLines();
    } catch (...) {
        Close();  // a refused opening leaves the port closed
        throw;
    }
}

// A USB adapter holds received bytes back until its buffer fills or a timer runs out (16 ms on
// FTDI's) unless the driver is asked to hand them over at once. Drivers that know no such mode
// (pseudo-terminals, CH34x, older cdc_acm) refuse, and pass bytes on as they do anyway.
void SerialLineLinux::AskForLowLatency()
{
    serial_struct line {};
    if (ioctl(FPort.handle(), TIOCGSERIAL, &line) != 0 || (line.flags & ASYNC_LOW_LATENCY))
        return;
    line.flags |= ASYNC_LOW_LATENCY;
    ioctl(FPort.handle(), TIOCSSERIAL, &line);
}

// Refused though this user may open the device: another program has it, or its lock file is there.
bool SerialLineLinux::InUse(QSerialPort::SerialPortError AError, const std::string& ADevice)
{
    return AError == QSerialPort::PermissionError && access(ADevice.c_str(), R_OK | W_OK) == 0;
}

// A lock whose process has ended, or is ending (killed on a busy machine, it can take seconds),
// holds nothing: it is removed, when this user may, and the port opened. Qt itself takes over
// only the lock of a process that is gone altogether.
bool SerialLineLinux::TakeOverEndedLock(const std::string& ADevice)
{
    const auto lock = PortLock::Of(ADevice);
    if (!lock || !lock->OwnerEnded(5s) || !lock->Remove())
        return false;
    FPort.clearError();
    return true;
}

// Qt 6 puts back, when it closes a port, the settings the line had when it opened it, and has no
// way to be told not to: for a line never set up, a terminal's, ECHO among them, which would
// send what the device sends back to it until the port opens again. So its descriptor is swapped
// for /dev/null before it closes, that falls on nothing, and the line keeps the raw settings it
// was given; its exclusive use is ended here, as Qt would have.
void SerialLineLinux::Close()
{
    if (FPort.isOpen()) {
        ioctl(FPort.handle(), TIOCNXCL);
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nothing >= 0) {
            dup3(nothing, FPort.handle(), O_CLOEXEC);
            close(nothing);
        }
    }
    FOpened.clear();
    if (!FLock.empty())
        PortLock::GiveBack(std::exchange(FLock, {}));
    FPort.close();
    FPort.clearError();
}

void SerialLineLinux::ApplyFlowControl()
{
    const bool hardware = FConfig.Handshaking == comRTS || FConfig.Handshaking == comRTSXOnXOff;
    const bool software = FConfig.Handshaking == comXOnXoff || FConfig.Handshaking == comRTSXOnXOff;
    FPort.setFlowControl(hardware ? QSerialPort::HardwareControl
                         : software ? QSerialPort::SoftwareControl
                                    : QSerialPort::NoFlowControl);
    if (hardware && software) {
        // Qt knows one kind at a time; both is RTS/CTS with XON/XOFF added on the line itself.
        termios tio {};
        if (tcgetattr(FPort.handle(), &tio) == 0) {
            tio.c_iflag |= IXON | IXOFF;
            tcsetattr(FPort.handle(), TCSANOW, &tio);
        }
    }
}

void SerialLineLinux::ApplyModemLines()
{
    if (!FPort.isOpen())
        return;
    SetModemLine(TIOCM_DTR, FConfig.DTREnable, "DTR");
    if (FConfig.Handshaking != comRTS && FConfig.Handshaking != comRTSXOnXOff)
        SetModemLine(TIOCM_RTS, FConfig.RTSEnable, "RTS");
}

// A line without modem-control lines (a pseudo-terminal) does not know the call; it still carries
// data. A real port that cannot set a line says so, as any refused setting does.
void SerialLineLinux::SetModemLine(int ALine, bool ARaised, const char* AName)
{
    if (ioctl(FPort.handle(), ARaised ? TIOCMBIS : TIOCMBIC, &ALine) == 0 || errno == ENOTTY || errno == EINVAL)
        return;
    Refuse(std::string(": cannot ") + (ARaised ? "raise " : "lower ") + AName + ": " + std::strerror(errno));
}

QByteArray SerialLineLinux::TakeArrived()
{
    return FPort.isOpen() ? FPort.readAll() : QByteArray();
}

bool SerialLineLinux::HungUp()
{
    pollfd line {FPort.handle(), POLLIN, 0};
    return poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void SerialLineLinux::DeviceFailed(QSerialPort::SerialPortError AError)
{
    // Qt reports a vanished device again and again, as fast as it can: as a resource error when
    // the device is gone, as a failed read when the line has hung up. Closing the port ends that.
    if (!FPort.isOpen() || (AError != QSerialPort::ResourceError && AError != QSerialPort::ReadError))
        return;
    const bool gone = HungUp() || access(FOpened.c_str(), F_OK) != 0;
    if (!gone && AError == QSerialPort::ResourceError) {
        // Qt also stops reading when a read finds nothing there after all (EAGAIN): the device has
        // not gone, so the port is opened again at once, and nothing that waits on it is lost.
        Close();
        Open(false);
        return;
    }
    if (!gone)
        return;
    FAwaited = FOpened;
    // A device node that has been removed cannot be at the path again: only another can, even one
    // under the same number (a pseudo-terminal's), and that is the device back.
    struct stat node {};
    FGone = fstat(FPort.handle(), &node) == 0 && node.st_nlink > 0 ? std::pair(node.st_dev, node.st_ino)
                                                                      : std::pair<dev_t, ino_t>();
    Close();
    if (OnGone)
        OnGone();
    std::fprintf(stderr, "tavrino: %s has gone away and is closed; it opens again by itself once it is back\n",
                 PortName().c_str());
    TryReopen();  // it may be back already
}
// The device's folder is watched, and so is the nearest folder above it that is there: a
// /dev/serial/by-id folder goes away with the last USB adapter, and comes back with the next.
// True when the folders watched have changed.
bool SerialLineLinux::WatchFolders()
{
    std::filesystem::path folder = std::filesystem::path(FAwaited).parent_path();
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_parent_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    QStringList watched {QString::fromStdString(folder.string())};
    if (folder.has_parent_path() && folder != folder.parent_path())
        watched.append(QString::fromStdString(folder.parent_path().string()));
    QStringList current = FDeviceWatch.directories();
    if (std::is_permutation(current.begin(), current.end(), watched.begin(), watched.end()))
        return false;  // the usual case: something else changed in a folder already watched
    if (!current.isEmpty())
        FDeviceWatch.removePaths(current);
    FDeviceWatch.addPaths(watched);
    return true;
}

// Whether a device is at the awaited path again: another than the one that went away, which may
// linger there a moment, hung up.
bool SerialLineLinux::DeviceBack() const
{
    struct stat status {};
    return stat(FAwaited.c_str(), &status) == 0 && !(status.st_dev == FGone.first && status.st_ino == FGone.second);
}

// Udev makes a device's folders and its link microseconds apart, and what is made between a look
// and the watch that follows it sends no event: so after every change of the folders watched the
// device is looked for again, until the look and the watch agree. True once it is back.
bool SerialLineLinux::AwaitReturn()
{
    for (bool changed = WatchFolders();; changed = WatchFolders()) {
        if (DeviceBack())
            return true;
        if (!changed)
            return false;  // watched as it is: its return sends an event
    }
}

void SerialLineLinux::TryReopen()
{
    if (FAwaited.empty() || FPort.isOpen() || !AwaitReturn())
        return;
    const std::string device = FAwaited;
    const auto gone = FGone;
    try {
        Open();
    } catch (const Exception&) {
        // There, but not to be had yet: udev still setting its permissions, or ModemManager
        // probing a new ttyACM for a few seconds.
        FAwaited = device;
        FGone = gone;
        WatchFolders();
        FRetry.start();
        return;
    }
    std::fprintf(stderr, "tavrino: %s is back and open again\n", PortName().c_str());
}

void SerialLineLinux::StopAwaiting()
{
    FAwaited.clear();
    FGone = {};
    FRetry.stop();
    if (!FDeviceWatch.directories().isEmpty())
        FDeviceWatch.removePaths(FDeviceWatch.directories());
}

}  // namespace

std::unique_ptr<SerialLine> MakeSerialLine(const LineConfig& AConfig)
{
    return std::make_unique<SerialLineLinux>(AConfig);
}
