/*
 * Opens both ends of a pseudo-terminal and plays the serial device on the master, while the
 * program opens the slave by its path. The slave descriptor kept here reads and changes the line
 * settings, and counts or takes bytes the program has not read. Unplug() closes the master alone
 * and marks it with -1, which Returned() and a second Unplug() look for. WaitUntilRead() sends
 * letters and follows the program's trace to learn when it reads.
 */
#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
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
        // TCSANOW leaves the waiting bytes alone; TCSAFLUSH would discard the very input to be
        // counted.
        tcsetattr(FSlave, TCSANOW, &raw);
    }
    int waiting = 0;
    ioctl(FSlave, FIONREAD, &waiting);
    if (canonical)
        tcsetattr(FSlave, TCSANOW, &line);
    return std::size_t(waiting);
}

std::string PseudoTerminal::Returned()
{
    std::string returned;
    pollfd master {FMaster, POLLIN, 0};
    char buffer[4096];
    // A time-out of 0 ends the loop once nothing waits. POLLIN is tested as well because poll also
    // reports a mere hang-up.
    while (FMaster >= 0 && poll(&master, 1, 0) == 1 && (master.revents & POLLIN)) {
        const ssize_t got = read(FMaster, buffer, sizeof buffer);
        if (got <= 0)
            break;
        returned.append(buffer, std::size_t(got));
    }
    return returned;
}

void PseudoTerminal::TakeWaiting()
{
    // Without waiting: the program may have taken it first.
    fcntl(FSlave, F_SETFL, fcntl(FSlave, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    [[maybe_unused]] auto taken = read(FSlave, buffer, sizeof buffer);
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

void PseudoTerminal::EndExclusiveUse()
{
    if (ioctl(FSlave, TIOCNXCL) != 0)
        throw std::runtime_error("cannot end the exclusive use of the pseudo-terminal");
}

bool WaitUntilRead(PseudoTerminal& ALine, const std::string& ATrace)
{
    const auto said = [&] {
        std::ifstream in(ATrace);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // At half a second each, 60 attempts give up after about 30 s.
    for (int attempt = 0; attempt < 60; ++attempt) {
        const char letter = char('A' + attempt % 26);
        // Taken before the letter is sent, so that its answer cannot fall before this mark.
        const std::size_t from = said().size();
        ALine.Send(std::string(1, letter));
        const bool read = PumpUntil([&] {
            const std::string trace = said();
            const auto end = trace.rfind("\": not a code");
            // The letter stands just before the closing quote. With from at 100, a quote at 112
            // after a C answers this C, while one at 90 is from an earlier round; letters repeat
            // after 26 attempts.
            return end != std::string::npos && end > from && trace[end - 1] == letter;
        }, std::chrono::milliseconds(500));
        if (read)
            return true;
    }
    return false;
}
