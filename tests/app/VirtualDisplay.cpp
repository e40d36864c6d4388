#include "tests/app/VirtualDisplay.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

std::string Run(const std::string& ACommand)
{
    std::string output;
    if (FILE* pipe = popen(ACommand.c_str(), "r")) {
        std::array<char, 256> buffer {};
        while (fgets(buffer.data(), int(buffer.size()), pipe))
            output += buffer.data();
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

}  // namespace

VirtualDisplay::VirtualDisplay()
{
    // Servers started at the same moment can pick the same free number; the loser gives up, and
    // is started again.
    for (int attempt = 0; attempt < 10 && Name.empty(); ++attempt) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        FServer = fork();
        if (FServer == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // Xvfb writes its number and a line end once it listens, and gives up if they cannot both
        // be written: read the whole line before letting go of the pipe.
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (c == '\n' && !number.empty()) {
            Name = ":" + number;
        } else {
            waitpid(FServer, nullptr, 0);
            FServer = -1;
        }
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (FServer > 0) {
        kill(FServer, SIGTERM);
        waitpid(FServer, nullptr, 0);
    }
}

std::string VirtualDisplay::Xdotool(const std::string& AArguments, int ASeconds) const
{
    return Run("DISPLAY=" + Name + " timeout " + std::to_string(ASeconds) + " xdotool " + AArguments + " 2>/dev/null");
}

std::string VirtualDisplay::Window(const std::string& ATitle) const
{
    // A program built with the sanitizers can take a while to show itself on a busy machine.
    return Xdotool("search --sync --onlyvisible --name '^" + ATitle + "$' | head -1", 60);
}

std::string VirtualDisplay::State() const
{
    const std::string windows = Run("DISPLAY=" + Name + " timeout 10 xwininfo -root -children 2>&1 | grep '^ *0x'");
    return "\ndisplay " + Name + " (Xvfb " + std::to_string(FServer) + ", "
         + (kill(FServer, 0) == 0 ? "running" : "gone") + "), its windows:\n" + windows;
}

void VirtualDisplay::Close(const std::string& AWindow) const
{
    Display* display = XOpenDisplay(Name.c_str());
    if (!display)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(AWindow);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}
