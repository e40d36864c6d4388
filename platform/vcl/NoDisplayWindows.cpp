#include "platform/vcl/NoDisplay.h"

// Windows always has a desktop to show the window on: what can fail is Qt's part for it, a file
// of the installation.
std::string NoDisplayMessage()
{
    return "the window cannot be shown: Qt's Windows platform plugin (platforms\\qwindows.dll, beside tavrino.exe) "
           "is missing or cannot be loaded; reinstall Tavrino, or run with QT_QPA_PLATFORM=offscreen to run "
           "without a window";
}
