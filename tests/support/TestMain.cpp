// The tests run headless on real parts: Qt's offscreen platform, and SDL's disk audio driver, whose
// file holds every sample the program sent to the output.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/vcl/Forms.h"
#include "tests/support/SoundFolder.h"

int main(int argc, char** argv)
{
    const std::string scratch = MakeTemporaryFolder();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", (scratch + "/output.raw").c_str(), 0);
    testing::InitGoogleTest(&argc, argv);
    int result;
    {
        TApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(scratch);
    return result;
}
