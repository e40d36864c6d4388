// From the bytes a device sends to the sound file opened: whatever arrives, no file outside the
// working directory is ever opened to be played.

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/Unit1.h"
#include "platform/win/mmsystem.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"

namespace {

std::string WorkingDirectory;
PseudoTerminal* Line;
TForm1* Form;

}  // namespace

// Stands in for the sound service: every file the player would open is checked here.
BOOL PlaySoundA(LPCSTR pszSound, HMODULE, DWORD)
{
    char resolved[PATH_MAX];
    if (!realpath(pszSound, resolved) || std::string(resolved).rfind(WorkingDirectory + "/", 0) != 0
        || std::string(pszSound).find('/') != std::string::npos) {
        std::fprintf(stderr, "opened a file outside the working directory: %s\n", pszSound);
        std::abort();
    }
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new TApplication(*argc, *argv);

    // Sounds inside the folder, and one beside it that a path could reach: ../outside.wav.
    char pattern[] = "/tmp/tavrino-fuzz-XXXXXX";
    const std::string root = mkdtemp(pattern);
    WorkingDirectory = root + "/sounds";
    std::filesystem::create_directories(WorkingDirectory + "/a");
    for (const char* name : {"a.wav", "b.wav", "z.wav", "9.wav", "42.wav", "../outside.wav", "../b"})
        std::ofstream(WorkingDirectory + "/" + name) << "RIFF";
    std::filesystem::current_path(WorkingDirectory);

    Line = new PseudoTerminal;
    setenv("TAVRINO_COM1", Line->Device().c_str(), 1);
    Form = new TForm1(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize == 0 || ASize > 4096)
        return 0;
    Line->Send({reinterpret_cast<const char*>(AData), ASize});
    PumpUntil([] { return Line->Unread() == 0; }, std::chrono::seconds(5));
    Application->ProcessMessages();
    return 0;
}
