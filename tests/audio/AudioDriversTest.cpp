// Which outputs are tried, in what order, for what SDL_AUDIODRIVER says: SDL's own drivers for a
// sound server are never among them, the server's own protocol stands in their place.

#include <cstdlib>

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"

TEST(AudioDrivers, SdlsDriversForASoundServerGiveWayToTheServersOwnProtocol)
{
    const std::string server = AudioDevices::SoundServer;
    const struct {
        const char* Named;
        std::vector<std::string> Tried;
    } cases[] = {
        {nullptr, {server, "alsa"}},
        {"", {server, "alsa"}},
        {"alsa", {"alsa"}},
        {"disk", {"disk"}},
        {"pulseaudio", {server}},
        {"pipewire,alsa", {server, "alsa"}},
        {"pulse,pipewire,pulseaudio", {server}},
        {"alsa,pulseaudio", {"alsa", server}},
        {",disk,", {"disk"}},
    };
    for (const auto& c : cases) {
        if (c.Named)
            setenv("SDL_AUDIODRIVER", c.Named, 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        EXPECT_EQ(AudioDevices::Drivers(), c.Tried) << "SDL_AUDIODRIVER=" << (c.Named ? c.Named : "(unset)");
    }
}
