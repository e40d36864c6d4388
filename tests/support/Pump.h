#pragma once
/// Letting the window framework run while a test waits for something to happen.

#include <chrono>
#include <functional>

/// Handles window messages until ADone is true or ATimeout has passed; returns ADone().
/// The time-out is only a bound on a failing test, never a measurement: long enough for a busy
/// machine, and for the tests under emulation (make test ARCH=...), where a program started takes
/// over 10 s to open its port.
bool PumpUntil(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout = std::chrono::seconds(60));
/// Handles window messages for AFor.
void PumpFor(std::chrono::milliseconds AFor);
/// Handles window messages for AFor and says how often the loop woke up to handle something. An
/// idle program sleeps until something happens, on a fast machine or a slow one (under emulation,
/// say); one that spins wakes again at once, thousands of times a second.
int WakeUpsWhilePumpingFor(std::chrono::milliseconds AFor);
