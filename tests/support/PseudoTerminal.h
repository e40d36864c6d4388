#pragma once
/// A pseudo-terminal as a serial device: the program opens its device side by name, the test plays
/// the device on the other side.

#include <cstddef>
#include <string>
#include <string_view>

#include <termios.h>

class PseudoTerminal {
public:
    /// Keeps a descriptor of the device side open, so its line settings can be read back.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// The device's path, such as /dev/pts/4.
    const std::string& Device() const { return FDevice; }
    /// What the device sends, all in one write.
    void Send(std::string_view ABytes);
    /// Bytes sent that the program has not read yet. On a line no program has set up, this
    /// briefly takes the line out of canonical mode to count them, so ask it of a line another
    /// process may be opening only once `SetUp()` says it has been.
    std::size_t Unread() const;
    /// Whether a program has opened the line and set it up as a serial port (not canonical).
    bool SetUp() const { return !(Line().c_lflag & ICANON); }
    /// The line settings in force on the device side.
    termios Line() const;
    /// The device goes away, as a pulled-out USB adapter does.
    void Unplug();

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FDevice;
};

/// Handles window messages until the program reads ALine. What waits when a port opens is
/// dropped, so a byte that is not a code is sent until one is read; it is counted only once the
/// program has set the line up, as counting on a line not set up would undo a set-up happening
/// meanwhile.
bool WaitUntilRead(PseudoTerminal& ALine);
