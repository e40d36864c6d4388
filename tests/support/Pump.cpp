#include "tests/support/Pump.h"

#include <thread>

#include "platform/vcl/Forms.h"

bool PumpUntil(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PumpFor(std::chrono::milliseconds AFor)
{
    const auto until = std::chrono::steady_clock::now() + AFor;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, AFor * 2);
}
