/*
 * Answers property reads and writes by dispatch id on top of a serial line. Writes are checked
 * before they are stored, and line settings, flow control and modem lines are also applied at once
 * if the port is open. Received bytes move from the line into FReceived through Drain, both when
 * the line reports an arrival and when a caller reads the count or the input. Reading the input
 * takes them out again.
 */
#include "serial/SerialCommControl.h"

#include <algorithm>
#include <cstdint>

#include <QString>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_tlb.h"

using namespace Mscommlib_tlb;

SerialCommControl::SerialCommControl() : FLine(MakeSerialLine(FConfig))
{
    // Both callbacks capture this, so the control must stay at the same address for as long as the
    // line may call them. Bytes still unread when the device goes away are dropped.
    FLine->OnArrived = [this] { Receive(); };
    FLine->OnGone = [this] { FReceived.clear(); };
}

SerialCommControl::~SerialCommControl()
{
    // Closes while FReceived and the other members the callbacks use still exist.
    Close();
}

void SerialCommControl::Refuse(const std::string& AWhat) const
{
    // AWhat follows the port's name directly, so it brings its own leading space or colon.
    throw Exception(FLine->PortName() + AWhat);
}

OleVariant SerialCommControl::GetProperty(int ADispId)
{
    switch (ADispId) {
    case PortOpen: return FLine->IsOpen();
    case CommPort: return int32_t(FConfig.CommPort);
    case Settings: return QString::fromStdString(FSettingsText).toStdU16String();
    case Handshaking: return int32_t(FConfig.Handshaking);
    case RThreshold: return int32_t(FRThreshold);
    case InputMode: return int32_t(comInputModeText);
    case InputLen: return int32_t(FInputLen);
    case NullDiscard: return FNullDiscard;
    case DTREnable: return FConfig.DTREnable;
    case RTSEnable: return FConfig.RTSEnable;
    case InBufferCount:
        // Fetches what the line still holds, so the count does not depend on an arrival having
        // been handled first.
        Drain();
        // Capped to what a 16-bit property can carry: 40000 waiting bytes are reported as 32767.
        return int32_t(std::min<qsizetype>(FReceived.size(), INT16_MAX));
    case Input: {
        Drain();
        // InputLen 0 takes everything. With InputLen 5, 3 waiting bytes give 3, and 8 give 5 and
        // leave 3 for the next read.
        qsizetype taken = FInputLen > 0 ? std::min<qsizetype>(FInputLen, FReceived.size()) : FReceived.size();
        std::string text(FReceived.constData(), std::size_t(taken));
        FReceived.remove(0, taken);
        return text;
    }
    }
    throw Exception("The serial control has no property with dispatch id " + std::to_string(ADispId));
}

void SerialCommControl::SetProperty(int ADispId, const OleVariant& AValue)
{
    switch (ADispId) {
    case PortOpen:
        return SetPortOpen(AValue.AsBool());
    case CommPort: {
        int number = AValue.AsInteger();
        if (number < 1)
            throw Exception("COM" + std::to_string(number) + ": there is no such port; port numbers start at 1");
        if (FLine->IsOpen())
            Refuse(" is open; close it before choosing another port");
        FLine->StopAwaiting();  // another port chosen: the one that went away is not waited for
        FConfig.CommPort = number;
        return;
    }
    case Settings: {
        std::string text = QString::fromStdU16String(AValue.AsWideString()).toStdString();
        // Parsed before anything is stored: text that is refused throws here and leaves both the
        // old settings and the old text.
        FConfig.Settings = ParseLineSettings(text);
        FSettingsText = text;
        if (FLine->IsOpen())
            if (const std::string reason = FLine->ApplySettings(); !reason.empty())
                Refuse(": the line settings \"" + text + "\" cannot be set: " + reason);
        return;
    }
    case Handshaking: {
        int handshaking = AValue.AsInteger();
        if (handshaking < comNone || handshaking > comRTSXOnXOff)
            throw Exception("Handshaking " + std::to_string(handshaking)
                            + " is not valid: use 0 (none), 1 (XON/XOFF), 2 (RTS/CTS) or 3 (both)");
        FConfig.Handshaking = handshaking;
        if (FLine->IsOpen())
            FLine->ApplyFlowControl();
        return;
    }
    case RThreshold:
        FRThreshold = AValue.AsInteger();
        return;
    case InputMode:
        // Nothing is stored, since 0 is the one value accepted and reads answer it as a constant.
        if (AValue.AsInteger() != comInputModeText)
            throw Exception("InputMode " + std::to_string(AValue.AsInteger())
                            + " is not supported: received data is handed over as text (0)");
        return;
    case InputLen:
        if (AValue.AsInteger() < 0)
            throw Exception("InputLen " + std::to_string(AValue.AsInteger()) + " is not valid: use 0 (all) or more");
        FInputLen = AValue.AsInteger();
        return;
    case NullDiscard:
        FNullDiscard = AValue.AsBool();
        return;
    case DTREnable:
        FConfig.DTREnable = AValue.AsBool();
        if (FLine->IsOpen())
            FLine->ApplyModemLines();
        return;
    case RTSEnable:
        FConfig.RTSEnable = AValue.AsBool();
        if (FLine->IsOpen())
            FLine->ApplyModemLines();
        return;
    case InBufferCount:
    case Input:
        throw Exception("The serial control's property with dispatch id " + std::to_string(ADispId) + " is read-only");
    }
    throw Exception("The serial control has no property with dispatch id " + std::to_string(ADispId));
}

void SerialCommControl::SetPortOpen(bool AOpen)
{
    // Writing the state the port is already in does nothing, so opening twice keeps the unread
    // bytes.
    if (AOpen && !FLine->IsOpen())
        FLine->Open();
    else if (!AOpen && FLine->IsOpen())
        Close();
}

void SerialCommControl::Close()
{
    if (FLine->IsOpen())
        FLine->Close();
    FReceived.clear();
}

void SerialCommControl::Drain()
{
    if (!FLine->IsOpen())
        return;
    QByteArray arrived = FLine->TakeArrived();
    // Filters only what is fetched now; zero bytes already in FReceived stay when NullDiscard is
    // turned on later.
    if (FNullDiscard)
        arrived.removeIf([](char c) { return c == '\0'; });
    FReceived += arrived;
}

void SerialCommControl::Receive()
{
    Drain();
    // A threshold of 0 or less raises no event. With 5, an arrival of 3 bytes is silent and 4 more
    // raise one event for all 7. Bytes the handler leaves unread count again at the next arrival.
    if (FRThreshold > 0 && FReceived.size() >= FRThreshold && EventSink)
        EventSink(OnCommEvent);
}
