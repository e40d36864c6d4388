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
    char number[32] = {};
    ssize_t got = read(ready[0], number, sizeof number - 1);  // Xvfb writes its number once it listens
    close(ready[0]);
    if (got > 0)
        Name = ":" + std::string(number, std::size_t(got - (number[got - 1] == '\n')));
}

VirtualDisplay::~VirtualDisplay()
{
    if (FServer > 0) {
        kill(FServer, SIGTERM);
        waitpid(FServer, nullptr, 0);
    }
}

std::string VirtualDisplay::Xdotool(const std::string& AArguments) const
{
    return Run("DISPLAY=" + Name + " timeout 10 xdotool " + AArguments + " 2>/dev/null");
}

std::string VirtualDisplay::Window(const std::string& ATitle) const
{
    return Xdotool("search --sync --onlyvisible --name '^" + ATitle + "$' | head -1");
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
