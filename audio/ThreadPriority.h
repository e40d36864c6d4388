#pragma once
/// How the engine's threads are scheduled, on the system's own terms: ThreadPriorityLinux.cpp and
/// ThreadPriorityWindows.cpp. Each also holds AudioDevice::RaiseThisThread and RealTimeAllowed,
/// which raise the output's thread.

/// The calling thread gives way to the program's other threads, yet is never starved: for work
/// done ahead of need, such as decoding sounds before they are asked for.
void LowerThisThread();
