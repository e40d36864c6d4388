// The serial line on Windows, on Windows' communications API. COMn is Windows' own COMn, opened as
// \\.\COMn (which also reaches COM10 and above); TAVRINO_COMn, Linux's way to name a device, has
// nothing to name here: a port is given another number in Device Manager.
//
// Qt's serial port is not used: its reader waits with an overlapped WaitCommEvent, which Wine never
// completes. A thread of the line's own reads instead, with a ReadFile that waits for one byte,
// then takes what more has come with it, and hands it to the window thread. The reads are
// overlapped only so that a closing port can stop one at once: Wine cancels neither a synchronous
// read (CancelSynchronousIo, CancelIoEx) nor one that PurgeComm is asked to abort, and would hold a
// closing port for the read's whole time. A device that goes away (a USB adapter pulled out)
// closes the port; the port is then tried again once a second, and opens by itself once the
// device is back: Wine tells of no port that comes back, so a device notification could not be
// seen working here, and a look a second costs nothing.

#ifndef NOMINMAX
#define NOMINMAX  // no min and max macros from windows.h, which would break std::min and std::max
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_tlb.h"
#include "serial/SerialLine.h"
#include "serial/SerialPorts.h"

using namespace Mscommlib_tlb;

namespace {

// The system's own sentence for AError, without its closing full stop.
std::string SystemMessage(DWORD AError)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                            | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, AError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    if (message.endsWith('.'))
        message.chop(1);
    return message.isEmpty() ? "system error " + std::to_string(AError) : message.toStdString();
}

BYTE WindowsParity(LineParity AParity)
{
    switch (AParity) {
    case LineParity::None: return NOPARITY;
    case LineParity::Even: return EVENPARITY;
    case LineParity::Odd: return ODDPARITY;
    case LineParity::Mark: return MARKPARITY;
    case LineParity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE WindowsStopBits(LineStopBits AStopBits)
{
    switch (AStopBits) {
    case LineStopBits::One: return ONESTOPBIT;
    case LineStopBits::OneAndHalf: return ONE5STOPBITS;
    case LineStopBits::Two: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

// How long a read waits for its first byte before the reader looks at the line again.
constexpr DWORD ReadWait = 1000;

class SerialLineWindows : public SerialLine {
public:
    explicit SerialLineWindows(const LineConfig& AConfig);
    ~SerialLineWindows() override;

    bool IsOpen() const override { return FPort != INVALID_HANDLE_VALUE; }
    void Open(bool ADropWaiting = true) override;
    void Close() override;
    std::string ApplySettings() override { return PutStateInForce(); }
    void ApplyFlowControl() override;
    void ApplyModemLines() override;
    QByteArray TakeArrived() override;
    void StopAwaiting() override;
    std::string PortName() const override { return "COM" + std::to_string(FConfig.CommPort); }

private:
    /// Why the line refuses the config's settings, flow control and modem lines; empty when set.
    std::string PutStateInForce();
    static DWORD WINAPI ReaderMain(LPVOID ALine);
    void Read(unsigned ASession);
    /// Reads up to ASize bytes, as the timeouts say; false when the read failed or was stopped.
    bool ReadSome(char* AInto, DWORD ASize, DWORD& AGot);
    void Arrived(unsigned ASession);
    void Gone(unsigned ASession);
    void TryReopen();

    const LineConfig& FConfig;
    HANDLE FPort = INVALID_HANDLE_VALUE;
    HANDLE FReader = nullptr;
    HANDLE FReadDone = nullptr;  // the reader's overlapped read has ended
    HANDLE FStop = nullptr;      // set when the port closes
    std::atomic<bool> FClosing = false;
    // What the reader has read and the window thread not yet taken.
    std::mutex FArrivedLock;
    QByteArray FArrived;
    // The reader's calls are queued onto this, on the window thread; each carries the opening it
    // belongs to, so that one queued before a close is not taken for the next opening's.
    QObject FWindowSide;
    unsigned FSession = 0;
    int FAwaited = 0;  // the port number while its device is away
    QTimer FRetry;
};

SerialLineWindows::SerialLineWindows(const LineConfig& AConfig) : FConfig(AConfig)
{
    // Wine tells of no device that comes back under a COM name, nor of a pseudo-terminal that is
    // mapped to one; a look once a second, while a port's device is away, works everywhere.
    FRetry.setInterval(1000);
    QObject::connect(&FRetry, &QTimer::timeout, [this] { TryReopen(); });
}

SerialLineWindows::~SerialLineWindows()
{
    Close();
}

void SerialLineWindows::Open(bool ADropWaiting)
{
    StopAwaiting();
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(FConfig.CommPort);
    // A serial port is always opened for one program alone.
    HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            Refuse(": no such port; plug the device in, or pick a port that Device Manager lists under "
                   "Ports (COM & LPT) (" + ListSerialPorts() + ")");
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            Refuse(InUse());
        Refuse(": cannot be opened as a serial port: " + SystemMessage(error));
    }
    FPort = port;
    COMMTIMEOUTS timeouts {};
    // A read returns as soon as one byte is there, or after ReadWait with none. (With more bytes
    // asked for than are there, Wine waits out the whole time.)
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ReadWait;
    std::string failed = PutStateInForce();
    if (failed.empty() && !SetCommTimeouts(FPort, &timeouts))
        failed = SystemMessage(GetLastError());
    if (!failed.empty()) {
        Close();  // a refused opening leaves the port closed
        Refuse(": cannot be set up as a serial port: " + failed);
    }
    // What waited on the line came while nobody listened (before start-up, while another port was
    // chosen, while the device was away): it is no code the user means now.
    if (ADropWaiting)
        PurgeComm(FPort, PURGE_RXCLEAR | PURGE_RXABORT);
    FClosing = false;
    FReadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FReader = FReadDone && FStop ? CreateThread(nullptr, 0, ReaderMain, this, 0, nullptr) : nullptr;
    if (!FReader) {
        const DWORD error = GetLastError();
        Close();
        Refuse(": cannot start reading: " + SystemMessage(error));
    }
}

void SerialLineWindows::Close()
{
    if (!IsOpen())
        return;
    FClosing = true;
    if (FReader) {
        SetEvent(FStop);  // the reader cancels its read, and ends
        WaitForSingleObject(FReader, INFINITE);
        CloseHandle(FReader);
        FReader = nullptr;
    }
    for (HANDLE* event : {&FReadDone, &FStop})
        if (*event)
            CloseHandle(std::exchange(*event, nullptr));
    CloseHandle(FPort);
    FPort = INVALID_HANDLE_VALUE;
    ++FSession;
    std::lock_guard lock(FArrivedLock);
    FArrived.clear();
}

std::string SerialLineWindows::PutStateInForce()
{
    const LineSettings& settings = FConfig.Settings;
    const bool hardware = FConfig.Handshaking == comRTS || FConfig.Handshaking == comRTSXOnXOff;
    const bool software = FConfig.Handshaking == comXOnXoff || FConfig.Handshaking == comRTSXOnXOff;
    DCB state {};
    state.DCBlength = sizeof state;
    if (!GetCommState(FPort, &state))
        return SystemMessage(GetLastError());
    state.BaudRate = DWORD(settings.Baud);
    state.ByteSize = BYTE(settings.DataBits);
    state.Parity = WindowsParity(settings.Parity);
    state.StopBits = WindowsStopBits(settings.StopBits);
    state.fBinary = TRUE;
    state.fParity = settings.Parity != LineParity::None;
    state.fOutxCtsFlow = hardware;
    state.fOutxDsrFlow = FALSE;
    state.fDsrSensitivity = FALSE;
    state.fDtrControl = FConfig.DTREnable ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    state.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : FConfig.RTSEnable ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    state.fOutX = software;
    state.fInX = software;
    state.XonChar = 0x11;
    state.XoffChar = 0x13;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;  // NUL bytes are the control's to drop, as NullDiscard says
    state.fAbortOnError = FALSE;
    return SetCommState(FPort, &state) ? std::string() : SystemMessage(GetLastError());
}

void SerialLineWindows::ApplyFlowControl()
{
    if (const std::string failed = PutStateInForce(); !failed.empty())
        Refuse(": cannot set the flow control: " + failed);
}

void SerialLineWindows::ApplyModemLines()
{
    if (const std::string failed = PutStateInForce(); !failed.empty())
        Refuse(": cannot set DTR and RTS: " + failed);
}

QByteArray SerialLineWindows::TakeArrived()
{
    std::lock_guard lock(FArrivedLock);
    return std::exchange(FArrived, {});
}

DWORD WINAPI SerialLineWindows::ReaderMain(LPVOID ALine)
{
    auto* line = static_cast<SerialLineWindows*>(ALine);
    line->Read(line->FSession);
    return 0;
}

// On the reader's thread.
bool SerialLineWindows::ReadSome(char* AInto, DWORD ASize, DWORD& AGot)
{
    OVERLAPPED read {};
    read.hEvent = FReadDone;
    ResetEvent(FReadDone);
    AGot = 0;
    if (!ReadFile(FPort, AInto, ASize, nullptr, &read) && GetLastError() != ERROR_IO_PENDING)
        return false;
    const HANDLE ends[] = {FReadDone, FStop};
    if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(FPort, &read);
        GetOverlappedResult(FPort, &read, &AGot, TRUE);  // the read no longer reaches into AInto
        return false;
    }
    return GetOverlappedResult(FPort, &read, &AGot, FALSE);
}

// On the reader's thread. A burst is handed over whole: after its first byte, all that has come
// with it is read in one go.
void SerialLineWindows::Read(unsigned ASession)
{
    while (!FClosing) {
        char first = 0;
        DWORD got = 0;
        if (!ReadSome(&first, 1, got)) {
            if (!FClosing)
                QMetaObject::invokeMethod(&FWindowSide, [this, ASession] { Gone(ASession); }, Qt::QueuedConnection);
            return;
        }
        DWORD errors = 0;
        COMSTAT status {};
        const bool there = ClearCommError(FPort, &errors, &status);
        if (got == 0 && !there && !FClosing) {
            // Nothing came within ReadWait, and the line cannot say what waits: its device has gone.
            // (Wine's way of telling: its reads of a hung-up terminal just wait out their time.)
            QMetaObject::invokeMethod(&FWindowSide, [this, ASession] { Gone(ASession); }, Qt::QueuedConnection);
            return;
        }
        if (got == 0)
            continue;
        QByteArray bytes(1, first);
        if (there && status.cbInQue > 0) {
            QByteArray more(qsizetype(status.cbInQue), '\0');
            DWORD gotMore = 0;
            // What is there, and no more: a read of more would wait out ReadWait under Wine.
            if (ReadSome(more.data(), status.cbInQue, gotMore))
                bytes += more.first(qsizetype(gotMore));
        }
        bool wasEmpty = false;
        {
            std::lock_guard lock(FArrivedLock);
            wasEmpty = FArrived.isEmpty();
            FArrived += bytes;
        }
        // One call queued for what piles up before the window thread takes it.
        if (wasEmpty)
            QMetaObject::invokeMethod(&FWindowSide, [this, ASession] { Arrived(ASession); }, Qt::QueuedConnection);
    }
}

void SerialLineWindows::Arrived(unsigned ASession)
{
    if (ASession == FSession && IsOpen() && OnArrived)
        OnArrived();
}

// A read fails with ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED or the like
// when the device under the port has gone: a USB adapter pulled out.
void SerialLineWindows::Gone(unsigned ASession)
{
    if (ASession != FSession || !IsOpen())
        return;
    const int number = FConfig.CommPort;
    Close();
    if (OnGone)
        OnGone();
    std::fprintf(stderr, "tavrino: %s has gone away and is closed; it opens again by itself once it is back\n",
                 PortName().c_str());
    FAwaited = number;
    FRetry.start();
}

void SerialLineWindows::TryReopen()
{
    if (!FAwaited || IsOpen() || FAwaited != FConfig.CommPort)
        return;
    const int number = FAwaited;
    try {
        Open();
    } catch (const Exception&) {
        FAwaited = number;  // not there yet
        FRetry.start();
        return;
    }
    std::fprintf(stderr, "tavrino: %s is back and open again\n", PortName().c_str());
}

void SerialLineWindows::StopAwaiting()
{
    FAwaited = 0;
    FRetry.stop();
}

}  // namespace

std::unique_ptr<SerialLine> MakeSerialLine(const LineConfig& AConfig)
{
    return std::make_unique<SerialLineWindows>(AConfig);
}
