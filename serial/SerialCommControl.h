#pragma once
/// The serial communications control: its properties by dispatch id, what it hands over and when
/// it raises OnComm, the same on every system, over the system's own line (SerialLine.h). Nothing
/// is ever written to the line.

#include <memory>
#include <string>

#include <QByteArray>

#include "platform/vcl/OleCtrls.h"
#include "serial/SerialLine.h"

class SerialCommControl : public OleDispatch {
public:
    SerialCommControl();
    ~SerialCommControl() override;

    OleVariant GetProperty(int ADispId) override;
    void SetProperty(int ADispId, const OleVariant& AValue) override;

private:
    void SetPortOpen(bool AOpen);
    void Close();
    void Receive();
    void Drain();
    [[noreturn]] void Refuse(const std::string& AWhat) const;

    LineConfig FConfig;
    std::string FSettingsText = "9600,n,8,1";
    int FRThreshold = 0;
    int FInputLen = 0;
    bool FNullDiscard = false;
    QByteArray FReceived;
    // One line for the control's whole life: a handler nested in its event may close and reopen the
    // port, and must not pull the line out from under the event.
    std::unique_ptr<SerialLine> FLine;
};
