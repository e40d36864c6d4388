/*
 * Handles the program's own arguments in two passes around Qt's start. The first sees the raw
 * arguments and only prints; the second, run on what Qt has left, moves the process into the
 * folder. From both, an empty optional means carry on, and a number is the exit status: 0 for
 * answered, 1 for a folder that cannot be entered, 2 for wrong usage.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/SystemCommandLine.h"

namespace {

const char* const UsageHead = R"(Usage: tavrino [FOLDER]
Plays the sound files of FOLDER (without it, of the working directory) for the codes that a
device sends on a serial line: a.wav for 'a', 7.wav for '7'. Pick the port in the window.

)";

const char* const UsageOptions = R"(
Options:
  -h, --help  shows this text
  --version   shows the version
Qt's own options (-platform, -display, ...) work as in any Qt program.
)";

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv)
{
    // Other arguments are passed over, since Qt's own are still among them.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(UsageHead, stdout);
            std::fputs(UsageOfTheSystem, stdout);
            std::fputs(UsageOptions, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrino %s\n", TAVRINO_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<int> EnterFolder(int argc, char** argv)
{
    const char* folder = nullptr;
    int folderIndex = 0;
    for (int i = 1; i < argc; ++i) {
        // A lone "-" counts as a folder name, while "-x" is refused.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "tavrino: unknown option '%s'; see tavrino --help\n", argv[i]);
            return 2;
        }
        if (folder) {
            std::fprintf(stderr, "tavrino: one folder only, not '%s' and '%s'; see tavrino --help\n", folder, argv[i]);
            return 2;
        }
        folder = argv[i];
        folderIndex = i;
    }
    if (!folder)
        return std::nullopt;
    // With an error code, current_path reports a failure here instead of throwing.
    std::error_code error;
    std::filesystem::current_path(ArgumentPath(argc, argv, folderIndex), error);
    if (error) {
        std::fprintf(stderr, "tavrino: cannot play the sounds of '%s': %s\n", folder, error.message().c_str());
        return 1;
    }
    return std::nullopt;
}
