#include "platform/vcl/NoDisplay.h"

#include <cstdlib>

#include <QDir>
#include <QLibraryInfo>

namespace {

// On a Wayland desktop, Qt takes the Wayland display where it has the support for it, and the X
// display otherwise (XWayland's).
std::string WhyNoDisplay()
{
    const std::string x = "DISPLAY is not set, or that display cannot be reached";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        return x;
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    if (QDir(plugins).entryList({"libqwayland*"}).isEmpty())
        return "the Wayland display " + std::string(wayland) + " needs Qt's Wayland support, which is not installed "
               "(sudo apt-get install qt6-wayland), and " + x;
    return "the Wayland display " + std::string(wayland) + " cannot be reached, and " + x;
}

}  // namespace

std::string NoDisplayMessage()
{
    return "there is no display to show the window on (" + WhyNoDisplay() + "); set DISPLAY, or run with "
           "QT_QPA_PLATFORM=offscreen to run without a window";
}
