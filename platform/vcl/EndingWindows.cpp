#include "platform/vcl/Ending.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>

namespace {

// Answers on the window thread: the console's requests through queued calls, and the end of the
// session as the window receives it.
class TEndingAnswerer : public QObject, public QAbstractNativeEventFilter {
public:
    TEndingAnswerer(std::function<void()> AClose, std::function<void()> AFinish);
    ~TEndingAnswerer() override;

    void PostClose();
    bool nativeEventFilter(const QByteArray& AEventType, void* AMessage, qintptr* AResult) override;

private:
    std::function<void()> FClose;
    std::function<void()> FFinish;
};

// The console's handler runs on a thread the system starts for each event; what it finds here
// is guarded, since the answerer comes and goes on the window thread.
std::mutex AnswererLock;
TEndingAnswerer* Answerer = nullptr;
bool RequestedBeforeAnswering = false;

TEndingAnswerer::TEndingAnswerer(std::function<void()> AClose, std::function<void()> AFinish)
    : FClose(std::move(AClose)), FFinish(std::move(AFinish))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
    std::lock_guard lock(AnswererLock);
    Answerer = this;
    if (std::exchange(RequestedBeforeAnswering, false))
        PostClose();
}

TEndingAnswerer::~TEndingAnswerer()
{
    {
        std::lock_guard lock(AnswererLock);
        Answerer = nullptr;
    }
    if (auto* qt = QCoreApplication::instance())
        qt->removeNativeEventFilter(this);
}

// Queued on this object, the call is dropped if the answerer is gone before the loop gets to it.
void TEndingAnswerer::PostClose()
{
    QMetaObject::invokeMethod(this, [this] { FClose(); }, Qt::QueuedConnection);
}

bool TEndingAnswerer::nativeEventFilter(const QByteArray& AEventType, void* AMessage, qintptr* AResult)
{
    if (AEventType != "windows_generic_MSG")
        return false;
    const MSG& message = *static_cast<const MSG*>(AMessage);
    if (message.message == WM_QUERYENDSESSION) {
        if (AResult)  // none for a message posted rather than sent
            *AResult = TRUE;  // nothing here is worth keeping a session from ending for
        return true;
    }
    if (message.message == WM_ENDSESSION && message.wParam) {
        // Windows may end the process as soon as this message has been answered, before the loop
        // would run again: the program ends here, as the loop's end would have it, and at once.
        FFinish();
        std::fflush(nullptr);
        TerminateProcess(GetCurrentProcess(), 0);
    }
    return false;
}

BOOL WINAPI OnConsoleEvent(DWORD AEvent)
{
    if (AEvent != CTRL_C_EVENT && AEvent != CTRL_BREAK_EVENT && AEvent != CTRL_CLOSE_EVENT
        && AEvent != CTRL_LOGOFF_EVENT && AEvent != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    {
        std::lock_guard lock(AnswererLock);
        if (Answerer)
            Answerer->PostClose();
        else
            RequestedBeforeAnswering = true;
    }
    if (AEvent == CTRL_C_EVENT || AEvent == CTRL_BREAK_EVENT)
        return TRUE;
    // For a console closed, or a session ending, the system ends the process as soon as this
    // returns: it is left to end itself, once its window is closed, well within the seconds the
    // system waits.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void CatchEndingRequests()
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::unique_ptr<QObject> AnswerEndingRequests(std::function<void()> AClose, std::function<void()> AFinish)
{
    return std::make_unique<TEndingAnswerer>(std::move(AClose), std::move(AFinish));
}
