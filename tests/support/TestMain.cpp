// The tests run headless on real parts: Qt's offscreen platform, and SDL's disk audio driver, whose
// file holds every sample the program sent to the output.

#include <cstdlib>
#include <filesystem>

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include "platform/vcl/Forms.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/SoundFolder.h"

// The sanitizers' settings: these for the test program itself, the environment for the programs it starts.
#define SANITIZER_OPTIONS_LEAKS "suppressions=" TAVRINO_LSAN_SUPPRESSIONS
#define SANITIZER_OPTIONS_ADDRESS "detect_leaks=1:abort_on_error=1"
#define SANITIZER_OPTIONS_UNDEFINED "print_stacktrace=1:halt_on_error=1"
extern "C" const char* __lsan_default_options() { return SANITIZER_OPTIONS_LEAKS; }
extern "C" const char* __asan_default_options() { return SANITIZER_OPTIONS_ADDRESS; }
extern "C" const char* __ubsan_default_options() { return SANITIZER_OPTIONS_UNDEFINED; }

namespace {

// Unless the environment says otherwise; Qt's, as it sets it on every system.
void SetDefault(const char* AName, const std::string& AValue)
{
    if (!qEnvironmentVariableIsSet(AName))
        qputenv(AName, QByteArray::fromStdString(AValue));
}

}  // namespace

int main(int argc, char** argv)
{
    SetDefault("LSAN_OPTIONS", SANITIZER_OPTIONS_LEAKS);
    SetDefault("ASAN_OPTIONS", SANITIZER_OPTIONS_ADDRESS);
    SetDefault("UBSAN_OPTIONS", SANITIZER_OPTIONS_UNDEFINED);
    const std::string scratch = MakeTemporaryFolder();
    SetDefault("QT_QPA_PLATFORM", "offscreen");
    SetDefault("SDL_AUDIODRIVER", "disk");
    DiskAudio::SetUp(scratch);
    testing::InitGoogleTest(&argc, argv);
    int result;
    {
        TApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code kept;  // on Windows, a file in it may still be open (see SoundFolder)
    std::filesystem::remove_all(scratch, kept);
    return result;
}
