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

AudioDevices::AudioDevices() = default;

AudioDevices::~AudioDevices() = default;

std::vector<std::string> AudioDevices::Drivers()
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (!named || !*named)
        return {SoundServer, Alsa};
    std::vector<std::string> drivers;
    std::string_view rest = named;
    while (!rest.empty()) {
        std::string driver(rest.substr(0, rest.find(',')));
        rest.remove_prefix(std::min(rest.size(), driver.size() + 1));
        // SDL's own drivers for a server hold a short buffer, which breaks up under load.
        if (driver == "pulseaudio" || driver == "pulse" || driver == "pipewire")
            driver = SoundServer;
        if (!driver.empty() && std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
            drivers.push_back(driver);
    }
    return drivers;
}

std::unique_ptr<AudioDevice> AudioDevices::Open(int ARate, int AChannels, AudioDevice::FillFunction AFill,
                                                void* AUser, std::stop_token AStop, std::string& AWhyNot)
{
    for (const std::string& driver : Drivers()) {
        if (driver == Alsa) {
            // SDL's driver for ALSA lists every device each time it starts (5 ms at a sound after
            // the output idled) and, while started, wakes a thread 10 times a second.
            if (auto device = OpenAlsaAudioDevice(ARate, AChannels, AFill, AUser, AWhyNot))
                return device;
            continue;
        }
        if (driver != SoundServer) {
            if (auto device = OpenSdlAudioDevice(driver, ARate, AChannels, AFill, AUser, AWhyNot))
                return device;
            continue;
        }
        bool there = false;
        if (auto device = OpenPulseAudioDevice(FServer, ARate, AChannels, AFill, AUser, AStop, there, AWhyNot)) {
            FServerAnswered = true;
            return device;
        }
        // Only where there is no server at all does another output serve. One that refuses, hangs
        // or is restarting (having answered before) is asked again at the next sound, rather than
        // ALSA, whose default device may be a plug-in back into the server, waited on for 30 s.
        if (there || FServerAnswered || AStop.stop_requested())
            return nullptr;
    }
    return nullptr;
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
