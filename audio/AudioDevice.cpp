#include "audio/AudioDevice.h"

#include <algorithm>
#include <cstdlib>
#include <sched.h>
#include <string_view>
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

void AudioDevice::RaiseThisThread()
{
    const int policy = sched_getscheduler(0);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return;
    rlimit limit {};
    getrlimit(RLIMIT_RTPRIO, &limit);
    for (rlim_t priority : {rlim_t(10), std::min<rlim_t>(limit.rlim_cur, 10)}) {
        sched_param param {};
        param.sched_priority = int(priority);
        if (priority > 0 && sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
            return;
    }
    // Where the system does not allow it, a desktop's RealtimeKit may grant it over D-Bus.
    if (SDL_LinuxSetThreadPriorityAndPolicy(Sint64(syscall(SYS_gettid)), SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) == 0)
        return;
    if (getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))) >= 0)
        FPriorityRefused = true;
}
