#include "audio/ThreadPriority.h"

#include <windows.h>
#include <avrt.h>

#include "audio/AudioDevice.h"

namespace {

// The Multimedia Class Scheduler's registration of this thread, given back as the thread ends.
struct ProAudioTask {
    HANDLE Task = nullptr;
    ~ProAudioTask()
    {
        if (Task)
            AvRevertMmThreadCharacteristics(Task);
    }
};

}  // namespace

void LowerThisThread()
{
    // Windows boosts a thread starved for a few seconds, so a lower priority never stops it for good.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

// Windows' counterpart of real-time scheduling for audio: the Multimedia Class Scheduler service
// runs a thread registered for "Pro Audio" ahead of every other task, and grants that to any user.
bool AudioDevice::RaiseThisThread()
{
    thread_local ProAudioTask registration;
    if (registration.Task)
        return true;
    DWORD taskIndex = 0;
    registration.Task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
    if (registration.Task)
        return true;
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

bool AudioDevice::RealTimeAllowed()
{
    return true;  // MMCSS serves every user: nothing to be given, unlike Linux's rtprio
}
