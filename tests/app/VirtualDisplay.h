#pragma once
// Xvfb on a display number of its own, and what a person does on it, through xdotool.

#include <string>
#include <sys/types.h>

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// Runs xdotool on this display, for at most ASeconds; what it printed.
    std::string Xdotool(const std::string& AArguments, int ASeconds = 10) const;
    /// The window whose title is ATitle once it is shown; empty when none comes up.
    std::string Window(const std::string& ATitle) const;
    /// Whether the server answers, and the windows it shows, for a failure's message.
    std::string State() const;
    /// What the close box does: asks the window to close.
    void Close(const std::string& AWindow) const;

    std::string Name;  // ":N"

private:
    pid_t FServer = -1;
};
