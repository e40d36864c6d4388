/*
 * Reads the program's arguments in two passes. The first sees them untouched and answers a request
 * for help or the version on standard output; the second runs once Qt has removed its own options,
 * so whatever still starts with a dash is unknown. Both return nullopt when the program is to go
 * on and an exit status when it is to end: 0 after an answer, 2 for arguments that cannot be used,
 * 1 for a folder that cannot be entered.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const Usage = R"(Usage: tavrino [FOLDER]
Plays the sound files of FOLDER (without it, of the working directory) for the codes that a
device sends on a serial line: a.wav for 'a', 7.wav for '7'. Pick the port in the window.

COM1, COM2, ... are the serial ports present: first the USB adapters, by their
/dev/serial/by-id names in sorted order, then the built-in ports.

Environment:
  TAVRINO_COMn     the device that COMn opens (n from 1 to 9): a path, or a name in /dev such
                   as ttyUSB0; relative paths are taken from the folder
  TAVRINO_TRACE=1  writes each received text, and what became of it, to standard error
  QT_QPA_PLATFORM=offscreen  runs without a window
  SDL_AUDIODRIVER=alsa       plays straight to ALSA's default device, even where a
                             sound server (PulseAudio, PipeWire) runs
  ALSA_CARD=NAME             the sound card ALSA's default device is, by its name in
                             /proc/asound/cards (Headphones, vc4hdmi0, ...)
  AUDIODEV=DEVICE            the ALSA device itself, such as plughw:0 or hw:0,0

Started from the desktop's menu, it plays the sounds of the home folder.

Options:
  -h, --help  shows this text
  --version   shows the version
Qt's own options (-platform, -display, ...) work as in any Qt program.
)";

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv)
{
    // The first match wins and nothing before it is checked: "tavrino --bogus -h" still prints the
    // help and gives 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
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
    for (int i = 1; i < argc; ++i) {
        // A lone "-" counts as a folder's name. A folder whose name starts with a dash has to be
        // written with a path, as in ./-sounds.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "tavrino: unknown option '%s'; see tavrino --help\n", argv[i]);
            return 2;
        }
        if (folder) {
            std::fprintf(stderr, "tavrino: one folder only, not '%s' and '%s'; see tavrino --help\n", folder, argv[i]);
            return 2;
        }
        folder = argv[i];
    }
    // Entered only after every argument has passed, so a refused command line leaves the working
    // directory as it was.
    if (folder && chdir(folder) != 0) {
        std::fprintf(stderr, "tavrino: cannot play the sounds of '%s': %s\n", folder, std::strerror(errno));
        return 1;
    }
    return std::nullopt;
}
