#pragma once
/// The serial communications control, on QSerialPort. Port n (COMn) is the device that the
/// environment variable TAVRINO_COMn names, else /dev/ttyS(n-1), Linux's name for COMn.
/// Nothing is ever written to the line.

#include <string>

#include <QByteArray>
#include <QSerialPort>

#include "platform/vcl/OleCtrls.h"
#include "serial/LineSettings.h"

class SerialCommControl : public OleDispatch {
public:
    SerialCommControl();

    OleVariant GetProperty(int ADispId) override;
    void SetProperty(int ADispId, const OleVariant& AValue) override;

    /// The device that port ANumber stands for.
    static std::string DeviceOf(int ANumber);

private:
    void SetPortOpen(bool AOpen);
    void Open();
    void Close();
    void AskForLowLatency();
    void ApplyFlowControl();
    void ApplyModemLines();
    void SetModemLine(int ALine, bool ARaised, const char* AName);
    void Receive();
    void Drain();
    void DeviceFailed(QSerialPort::SerialPortError AError);
    bool HungUp();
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
};
