#include "platform/vcl/Ending.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// A signal handler may do almost nothing, so it only wakes the message loop through a pipe.
int SignalPipe[2] = {-1, -1};

void OnEndingSignal(int)
{
    const char signalled = 1;
    [[maybe_unused]] auto written = write(SignalPipe[1], &signalled, 1);
}

}  // namespace

void CatchEndingRequests()
{
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Standard error may be a pipe whose reader has gone (tavrino 2>&1 | head): a message written
    // there is lost, and the program goes on.
    signal(SIGPIPE, SIG_IGN);
}

// Nothing on Linux ends the process the moment it has been told, so AFinish is never needed.
std::unique_ptr<QObject> AnswerEndingRequests(std::function<void()> AClose, std::function<void()>)
{
    if (SignalPipe[0] < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [close = std::move(AClose)] {
        char signalled[16];
        while (read(SignalPipe[0], signalled, sizeof signalled) > 0) {
        }
        close();
    });
    return notifier;
}
