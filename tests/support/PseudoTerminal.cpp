#include "tests/support/PseudoTerminal.h"

#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/support/Pump.h"

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    FDevice = name;
}

PseudoTerminal::~PseudoTerminal()
{
    Unplug();
    close(FSlave);
}

void PseudoTerminal::Send(std::string_view ABytes)
{
    if (write(FMaster, ABytes.data(), ABytes.size()) != ssize_t(ABytes.size()))
        throw std::runtime_error("cannot write to the pseudo-terminal");
}

std::size_t PseudoTerminal::Unread() const
{
    // A line that is not open is back in canonical mode, where only whole lines count as waiting.
    termios line = Line();
    const bool canonical = line.c_lflag & ICANON;
    if (canonical) {
        termios raw = line;
        raw.c_lflag &= tcflag_t(~ICANON);
        tcsetattr(FSlave, TCSANOW, &raw);
    }
    int waiting = 0;
    ioctl(FSlave, FIONREAD, &waiting);
    if (canonical)
        tcsetattr(FSlave, TCSANOW, &line);
    return std::size_t(waiting);
}

termios PseudoTerminal::Line() const
{
    termios tio {};
    tcgetattr(FSlave, &tio);
    return tio;
}

void PseudoTerminal::Unplug()
{
    if (FMaster >= 0)
        close(FMaster);
    FMaster = -1;
}

bool WaitUntilRead(PseudoTerminal& ALine)
{
    return PumpUntil([&] { return ALine.SetUp(); }) && PumpUntil([&] {
        ALine.Send("B");
        PumpFor(std::chrono::milliseconds(50));
        return ALine.Unread() == 0;
    });
}
