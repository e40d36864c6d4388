#include "audio/AudioDevice.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <string_view>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <SDL.h>

namespace {

// A sound server answers on PulseAudio's native protocol unless SDL_AUDIODRIVER names another
// driver first: then SDL's output, which also serves when there is no server.
bool MayUseSoundServer()
{
    const char* drivers = std::getenv("SDL_AUDIODRIVER");
    if (!drivers || !*drivers)
        return true;
    const std::string_view first = std::string_view(drivers).substr(0, std::string_view(drivers).find(','));
    return first == "pulseaudio" || first == "pulse";
}

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(int ARate, int AChannels, FillFunction AFill, void* AUser,
                                               std::string& AWhyNot)
{
    if (MayUseSoundServer())
        if (auto device = OpenPulseAudioDevice(ARate, AChannels, AFill, AUser, AWhyNot))
            return device;
    return OpenSdlAudioDevice(ARate, AChannels, AFill, AUser, AWhyNot);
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
