// The tests run headless on real parts: Qt's offscreen platform, and SDL's disk audio driver, whose
// file holds every sample the program sent to the output.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/vcl/Forms.h"
#include "tests/support/SoundFolder.h"

// The sanitizers' settings: these for the test program itself, the environment for the programs it starts.
#define SANITIZER_OPTIONS_LEAKS "suppressions=" TAVRINO_LSAN_SUPPRESSIONS
#define SANITIZER_OPTIONS_ADDRESS "detect_leaks=1:abort_on_error=1"
#define SANITIZER_OPTIONS_UNDEFINED "print_stacktrace=1:halt_on_error=1"
extern "C" const char* __lsan_default_options() { return SANITIZER_OPTIONS_LEAKS; }
extern "C" const char* __asan_default_options() { return SANITIZER_OPTIONS_ADDRESS; }
extern "C" const char* __ubsan_default_options() { return SANITIZER_OPTIONS_UNDEFINED; }

int main(int argc, char** argv)
{
    setenv("LSAN_OPTIONS", SANITIZER_OPTIONS_LEAKS, 0);
    setenv("ASAN_OPTIONS", SANITIZER_OPTIONS_ADDRESS, 0);
    setenv("UBSAN_OPTIONS", SANITIZER_OPTIONS_UNDEFINED, 0);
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
