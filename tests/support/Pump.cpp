/*
 * Runs the window framework from inside a test, in short rounds until a condition holds or in one
 * event loop for a set time. WakeUpsWhilePumpingFor() counts the dispatcher's wake-ups during such
 * a loop.
 */
#include "tests/support/Pump.h"

#include <thread>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include "platform/vcl/Forms.h"

bool PumpUntil(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!ADone()) {
        // The condition is asked first, so even a time-out of 0 gives it one chance.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds AFor)
{
    // The framework's own loop, which sleeps until something happens, as the program's does.
    QEventLoop loop;
    QTimer::singleShot(AFor, &loop, &QEventLoop::quit);
    loop.exec();
}

int WakeUpsWhilePumpingFor(std::chrono::milliseconds AFor)
{
    int wakeUps = 0;
    const auto counting = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                           [&] { ++wakeUps; });
    PumpFor(AFor);
    // The connected function refers to the local counter, so it must not outlive this call.
    QObject::disconnect(counting);
    return wakeUps;
}
