#pragma once
/// The serial communications control, on QSerialPort. Port n (COMn) is the device SerialPorts.h
/// says. Nothing is ever written to the line. A device that goes away closes the port; once it is
/// back at the same path, the port opens again by itself: its folder is watched meanwhile, without
/// polling.

#include <string>
#include <sys/types.h>
#include <utility>

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QSerialPort>
#include <QTimer>

#include "platform/vcl/OleCtrls.h"
#include "serial/LineSettings.h"

class SerialCommControl : public OleDispatch {
public:
    SerialCommControl();
    ~SerialCommControl() override;

    OleVariant GetProperty(int ADispId) override;
    void SetProperty(int ADispId, const OleVariant& AValue) override;

private:
    void SetPortOpen(bool AOpen);
    /// ADropWaiting: what waits on the line is dropped first.
    void Open(bool ADropWaiting = true);
    static bool InUse(QSerialPort::SerialPortError AError, const std::string& ADevice);
    bool TakeOverEndedLock(const std::string& ADevice);
    void Close();
    void AskForLowLatency();
    void ApplyFlowControl();
    void ApplyModemLines();
    void SetModemLine(int ALine, bool ARaised, const char* AName);
    void Receive();
    void Drain();
    void DeviceFailed(QSerialPort::SerialPortError AError);
    bool HungUp();
    bool WatchFolders();
    bool DeviceBack() const;
    bool AwaitReturn();
    void TryReopen();
    void StopAwaiting();
    /// "COM3 (/dev/ttyS2)", for messages.
    std::string PortName() const;
    [[noreturn]] void Refuse(const std::string& AWhat) const;

    // One port object for the control's whole life: a handler nested in its signal may close and
    // reopen the port, and must not pull the object out from under the signal.
    QSerialPort FPort;
    int FCommPort = 1;
    std::string FSettingsText = "9600,n,8,1";
    LineSettings FSettings;
    int FHandshaking = 0;
    int FRThreshold = 0;
    int FInputLen = 0;
    bool FNullDiscard = false;
    bool FDTREnable = false;
    bool FRTSEnable = false;
    QByteArray FReceived;

    std::string FOpened;  // the device's path while the port is open
    std::string FLock;    // its lock file's, while it is removed at exit
    // While the device is away: its path, and the folders watched for its return.
    std::string FAwaited;
    std::pair<dev_t, ino_t> FGone {};  // the device node that went away, while the path may still name it
    QFileSystemWatcher FDeviceWatch;
    QTimer FRetry;  // only while the device is there but cannot be opened yet
};
