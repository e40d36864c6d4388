#include "app/SystemCommandLine.h"

// A program started from a terminal writes to it already, and from the menu, to the session's log.
void ReachTheStartersConsole()
{
}

const char* const UsageOfTheSystem = R"(COM1, COM2, ... are the serial ports present: first the USB adapters, by their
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
)";

// A name's bytes as they were given: a folder whose name is not UTF-8 is found all the same.
std::filesystem::path ArgumentPath(int, char** argv, int AIndex)
{
    return argv[AIndex];
}
