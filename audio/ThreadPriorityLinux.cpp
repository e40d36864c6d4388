#include "audio/ThreadPriority.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <SDL.h>

#include "audio/AudioDevice.h"

void LowerThisThread()
{
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

bool AudioDevice::RaiseThisThread()
{
    // RealtimeKit, and this code, ask for SCHED_RESET_ON_FORK, which the policy read back carries.
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return true;
    rlimit limit {};
    getrlimit(RLIMIT_RTPRIO, &limit);
    for (rlim_t priority : {rlim_t(10), std::min<rlim_t>(limit.rlim_cur, 10)}) {
        sched_param param {};
        param.sched_priority = int(priority);
        if (priority > 0 && sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
            return true;
    }
    // Where the system does not allow it, a desktop's RealtimeKit may grant it over D-Bus.
    if (SDL_LinuxSetThreadPriorityAndPolicy(Sint64(syscall(SYS_gettid)), SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) == 0)
        return true;
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))) < 0;
}

bool AudioDevice::RealTimeAllowed()
{
    static const bool allowed = [] {
        bool raised = false;
        std::thread([&] {
            raised = RaiseThisThread() && (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER;
            SDL_TLSCleanup();  // SDL keeps per-thread state for threads it did not start
        }).join();
        return raised;
    }();
    return allowed;
}
