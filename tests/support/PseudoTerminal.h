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
    /// briefly takes the line out of canonical mode to count them, so do not ask it of a line
    /// another process may be setting up meanwhile.
    std::size_t Unread() const;
    /// What the line has sent to the device since last asked: what a program wrote, or the line
    /// echoed back.
    std::string Returned();
    /// Reads what waits on the line from the device side's own descriptor, as a second reader of
    /// the line would, taking it from the program.
    void TakeWaiting();
    /// The line settings in force on the device side.
    termios Line() const;
    /// The device goes away, as a pulled-out USB adapter does.
    void Unplug();
    /// Ends the exclusive use (TIOCEXCL) a program took of the line, as a device's driver does once
    /// the last descriptor of it is closed: for a program that was killed and so never ended it
    /// itself. A pseudo-terminal keeps it while either side is open, and this one's device side
    /// stays open; until then only a process with CAP_SYS_ADMIN may open the line.
    void EndExclusiveUse();

private:
    int FMaster = -1;
    int FSlave = -1;
    std::string FDevice;
};

/// Handles window messages until a program started with TAVRINO_TRACE=1, its standard error in
/// ATrace, reads ALine. What waits when a port opens is dropped, so bytes that are no codes are
/// sent, a new letter each time, until the trace says that the last one sent was read: only the
/// program's read can say so, and it reads only once its port is open and what waited has been
/// dropped; and with nothing sent after it still on its way, a code sent next arrives alone.
bool WaitUntilRead(PseudoTerminal& ALine, const std::string& ATrace);
