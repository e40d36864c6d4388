#pragma once
/// Letting the window framework run while a test waits for something to happen.

#include <chrono>
#include <functional>

/// Handles window messages until ADone is true or ATimeout has passed; returns ADone().
/// The time-out is only a bound on a failing test, never a measurement.
bool PumpUntil(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout = std::chrono::seconds(10));
/// Handles window messages for AFor.
void PumpFor(std::chrono::milliseconds AFor);
