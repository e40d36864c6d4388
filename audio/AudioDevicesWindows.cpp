// Windows' own output: WASAPI, in shared mode.

#include "audio/AudioDevice.h"

std::vector<std::string> AudioDevices::SystemDrivers()
{
    return {Wasapi};
}

std::string AudioDevices::InPlaceOf(const std::string& ADriver)
{
    return ADriver;  // SDL's "wasapi" is our own by its name
}

std::unique_ptr<AudioDevice> AudioDevices::OpenOwn(const std::string& ADriver, int, int,
                                                   AudioDevice::FillFunction AFill, void* AUser, std::stop_token,
                                                   bool& AOwn, bool&, std::string& AWhyNot)
{
    // SDL's driver for WASAPI holds what it has queued ahead of a new sound, and has no way to drop it.
    if (ADriver != Wasapi) {
        AOwn = false;
        return nullptr;
    }
    // The mix format is the system's, whatever is asked: a shared-mode stream in any other is
    // converted by Windows' engine, which SoundConversion does better ahead of the output.
    return OpenWasapiAudioDevice(AFill, AUser, AWhyNot);
}
