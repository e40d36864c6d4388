#include "app/SystemCommandLine.h"

#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QCoreApplication>
#include <QStringList>

// A program of the GUI subsystem starts with no console, and what it writes is lost unless it was
// redirected (tavrino 2> log.txt). Started from a console, it writes there instead, as it does in
// a terminal on Linux: tavrino --help is read where it was typed, and the console's Ctrl-C reaches
// it. Started from Explorer or the Start menu there is no console to take, and nothing changes.
void ReachTheStartersConsole()
{
    const auto given = [](DWORD AStream) {
        const HANDLE handle = GetStdHandle(AStream);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    };
    const bool outputGiven = given(STD_OUTPUT_HANDLE), errorGiven = given(STD_ERROR_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!outputGiven)
        std::freopen("CONOUT$", "w", stdout);
    if (!errorGiven)
        std::freopen("CONOUT$", "w", stderr);
}

const char* const UsageOfTheSystem = R"usage(COM1 to COM9 are Windows' own port numbers: Device Manager shows each adapter's
under "Ports (COM & LPT)", and the port chooser's tooltips name the device.

Environment:
  TAVRINO_TRACE=1  writes each received text, and what became of it, to standard error
  QT_QPA_PLATFORM=offscreen  runs without a window

Started from the Start menu, it plays the sounds of your user folder; "Open with Tavrino"
on a folder in Explorer plays that folder's.
)usage";

// argv holds the arguments in the system's code page, which has no letters for most languages'
// names: the folder is taken from the command line as Windows keeps it, in UTF-16, where Qt has
// it with its own options taken out, as from argv.
std::filesystem::path ArgumentPath(int argc, char** argv, int AIndex)
{
    const QStringList arguments = QCoreApplication::arguments();
    QString argument = arguments.size() == argc ? arguments.at(AIndex) : QString::fromLocal8Bit(argv[AIndex]);
    // A folder quoted with the backslash it ends in, as Explorer passes a drive ("C:\"), reaches the
    // program as C:" by Windows' own rules for quotes; no name has a '"' in it.
    if (argument.endsWith('"'))
        argument.back() = '\\';
    return argument.toStdWString();
}
