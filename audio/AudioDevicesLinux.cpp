// Linux's own outputs: a sound server through its own protocol, where one answers, and ALSA.

#include "audio/AudioDevice.h"

std::vector<std::string> AudioDevices::SystemDrivers()
{
    return {SoundServer, Alsa};
}

std::string AudioDevices::InPlaceOf(const std::string& ADriver)
{
    // SDL's own drivers for a server hold a short buffer, which breaks up under load.
    if (ADriver == "pulseaudio" || ADriver == "pulse" || ADriver == "pipewire")
        return SoundServer;
    return ADriver;
}

std::unique_ptr<AudioDevice> AudioDevices::OpenOwn(const std::string& ADriver, int ARate, int AChannels,
                                                   AudioDevice::FillFunction AFill, void* AUser, std::stop_token AStop,
                                                   bool& AOwn, bool& ALast, std::string& AWhyNot)
{
    if (ADriver == Alsa) {
        // SDL's driver for ALSA lists every device each time it starts (5 ms at a sound after
        // the output idled) and, while started, wakes a thread 10 times a second.
        return OpenAlsaAudioDevice(ARate, AChannels, AFill, AUser, AWhyNot);
    }
    if (ADriver != SoundServer) {
        AOwn = false;
        return nullptr;
    }
    bool there = false;
    if (auto device = OpenPulseAudioDevice(FServer, ARate, AChannels, AFill, AUser, AStop, there, AWhyNot)) {
        FServerAnswered = true;
        return device;
    }
    // Only where there is no server at all does another output serve. One that refuses, hangs
    // or is restarting (having answered before) is asked again at the next sound, rather than
    // ALSA, whose default device may be a plug-in back into the server, waited on for 30 s.
    ALast = there || FServerAnswered || AStop.stop_requested();
    return nullptr;
}
