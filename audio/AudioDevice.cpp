/*
 * Builds the ordered list of outputs to try and opens the first that works, through the system's
 * own code where it has some, otherwise through SDL.
 */
#include "audio/AudioDevice.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

AudioDevices::AudioDevices() = default;

AudioDevices::~AudioDevices() = default;

std::vector<std::string> AudioDevices::Drivers()
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (!named || !*named)
        return SystemDrivers();
    std::vector<std::string> drivers;
    std::string_view rest = named;
    while (!rest.empty()) {
        std::string driver(rest.substr(0, rest.find(',')));
        // The comma goes too: "pulse,alsa" loses 6 characters, then 5 would pass the 4 left, which
        // min prevents.
        rest.remove_prefix(std::min(rest.size(), driver.size() + 1));
        driver = InPlaceOf(driver);
        // On Linux "pulse,pipewire" gives SoundServer twice, and it is listed once.
        if (!driver.empty() && std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
            drivers.push_back(driver);
    }
    return drivers;
}

std::unique_ptr<AudioDevice> AudioDevices::Open(int ARate, int AChannels, AudioDevice::FillFunction AFill,
                                                void* AUser, std::stop_token AStop, std::string& AWhyNot)
{
    for (const std::string& driver : Drivers()) {
        bool own = true;
        bool last = false;
        auto device = OpenOwn(driver, ARate, AChannels, AFill, AUser, AStop, own, last, AWhyNot);
        if (!own)
            device = OpenSdlAudioDevice(driver, ARate, AChannels, AFill, AUser, AWhyNot);
        // A null device with last set ends the search; otherwise the next driver is tried.
        if (device || last)
            return device;
    }
    return nullptr;
}
