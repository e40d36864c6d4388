// Which outputs are tried on Windows, in what order, for what SDL_AUDIODRIVER says: WASAPI of our
// own by default and for SDL's name for it; SDL's other drivers (the disk driver of the tests) as
// they are named.

#include <cstdlib>

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"

TEST(AudioDrivers, WasapiIsTheOutputUnlessSdlAudioDriverNamesAnother)
{
    const std::string wasapi = AudioDevices::Wasapi;
    const struct {
        const char* Named;
        std::vector<std::string> Tried;
    } cases[] = {
        {"", {wasapi}},
        {"wasapi", {wasapi}},
        {"disk", {"disk"}},
        {"directsound,wasapi", {"directsound", wasapi}},
        {",disk,wasapi,disk", {"disk", wasapi}},
    };
    for (const auto& c : cases) {
        _putenv_s("SDL_AUDIODRIVER", c.Named);  // "" unsets it
        EXPECT_EQ(AudioDevices::Drivers(), c.Tried) << "SDL_AUDIODRIVER=" << c.Named;
    }
}
