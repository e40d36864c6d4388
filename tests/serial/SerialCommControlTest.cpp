// The serial control on a real line: a pseudo-terminal stands in for the device.

#include <cstdlib>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QString>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_ocx.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"

using namespace std::chrono_literals;

namespace {

// COMn mapped to a fresh pseudo-terminal, with a control set to it.
struct MappedPort {
    explicit MappedPort(int ANumber = 1)
    {
        setenv(("TAVRINO_COM" + std::to_string(ANumber)).c_str(), Line.Device().c_str(), 1);
        Comm->CommPort = int16_t(ANumber);
        Comm->OnComm = [this](TObject*) { ++Events; };
    }
    PseudoTerminal Line;
    std::unique_ptr<TMSComm> Comm = std::make_unique<TMSComm>(nullptr);
    int Events = 0;
};

std::string Received(TMSComm& AComm)
{
    return VarToStr(AComm.Input);
}

struct LineCase {
    const char16_t* Settings;
    int Handshaking;
    speed_t Speed;
    tcflag_t ParityKind;  // PARODD and CMSPAR
    bool TwoStopBits;
    bool RtsCts;
    bool XonXoff;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << QString::fromStdU16String(c.Settings).toStdString() << " handshaking " << c.Handshaking;
}

class LineSetUp : public testing::TestWithParam<LineCase> {};

// Whether the terminal layer under the tests keeps CMSPAR (mark and space parity): Linux does;
// qemu-user 7.2 drops it when it passes termios on, so under that emulator no program can set it.
bool TermiosKeepsMarkParity()
{
    PseudoTerminal probe;
    const int device = open(probe.Device().c_str(), O_RDWR | O_NOCTTY);
    termios line {};
    tcgetattr(device, &line);
    line.c_cflag |= PARENB | CMSPAR;
    tcsetattr(device, TCSANOW, &line);
    termios back {};
    tcgetattr(device, &back);
    close(device);
    return back.c_cflag & CMSPAR;
}

}  // namespace

TEST_P(LineSetUp, TheDeviceSideShowsTheLineAsSet)
{
    const LineCase& c = GetParam();
    if ((c.ParityKind & CMSPAR) && !TermiosKeepsMarkParity())
        GTEST_SKIP() << "the terminal layer here drops CMSPAR (qemu-user 7.2 does): mark parity cannot be set";
    MappedPort port;
    port.Comm->Settings = c.Settings;
    port.Comm->Handshaking = c.Handshaking;
    port.Comm->DTREnable = true;
    port.Comm->RTSEnable = true;
    port.Comm->PortOpen = true;
    ASSERT_TRUE(port.Comm->PortOpen);

    termios line = port.Line.Line();
    EXPECT_EQ(cfgetispeed(&line), c.Speed);
    EXPECT_EQ(cfgetospeed(&line), c.Speed);
    // Linux's pseudo-terminals always report 8 data bits and no parity (CSIZE, PARENB); the kind of
    // parity asked for stays.
    EXPECT_EQ(line.c_cflag & (PARODD | CMSPAR), c.ParityKind);
    EXPECT_EQ(bool(line.c_cflag & CSTOPB), c.TwoStopBits);
    EXPECT_EQ(bool(line.c_cflag & CRTSCTS), c.RtsCts);
    EXPECT_EQ(bool(line.c_iflag & IXON), c.XonXoff);
    EXPECT_EQ(bool(line.c_iflag & IXOFF), c.XonXoff);
    // Raw: every byte arrives as it was sent, at once, with nothing added or taken away.
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_TRUE(line.c_cflag & CREAD);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineSetUp, testing::Values(
    LineCase {u"2400,n,8,1", 0, B2400, 0, false, false, false},
    LineCase {u"9600,e,7,2", 1, B9600, 0, true, false, true},
    LineCase {u"19200,O,5,1", 2, B19200, PARODD, false, true, false},
    LineCase {u"115200,m,6,1", 3, B115200, PARODD | CMSPAR, false, true, true}));

TEST(SerialControl, RefusesWhatItCannotDoWithASentenceNamingIt)
{
    setenv("TAVRINO_COM5", "/nonexistent/ttyUSB9", 1);
    setenv("TAVRINO_COM6", "/dev/null", 1);
    struct Refusal {
        std::function<void(TMSComm&)> Write;
        std::string Message;
    };
    const Refusal refusals[] = {
        {[](TMSComm& c) { c.CommPort = 0; }, "COM0: there is no such port; port numbers start at 1"},
        {[](TMSComm& c) { c.CommPort = -3; }, "COM-3: there is no such port"},
        {[](TMSComm& c) { c.Settings = u"2400,x,8,1"; }, "\"2400,x,8,1\" are not valid: parity must be n, e, o, m or s"},
        {[](TMSComm& c) { c.Settings = u"2400,n,9,1"; }, "data bits must be 5, 6, 7 or 8"},
        {[](TMSComm& c) { c.Settings = u"2400,n,8,3"; }, "stop bits must be 1, 1.5 or 2"},
        {[](TMSComm& c) { c.Settings = u"fast,n,8,1"; }, "the baud rate must be a positive whole number"},
        {[](TMSComm& c) { c.Settings = u"2400,n,8"; }, "give baud, parity, data bits and stop bits"},
        {[](TMSComm& c) { c.Handshaking = 4; }, "Handshaking 4 is not valid"},
        {[](TMSComm& c) { c.CommPort = 5; c.PortOpen = true; }, "COM5 (/nonexistent/ttyUSB9): no such device; connect it, or set TAVRINO_COM5"},
        {[](TMSComm& c) { c.CommPort = 6; c.PortOpen = true; }, "COM6 (/dev/null): cannot be opened as a serial port"},
    };
    for (const Refusal& refusal : refusals) {
        TMSComm comm(nullptr);
        try {
            refusal.Write(comm);
            ADD_FAILURE() << "not refused: " << refusal.Message;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(refusal.Message), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(comm.PortOpen);
    }
}

TEST(SerialControl, ALineThatRefusesLowLatencyModeStillOpensAndHandsOverBytes)
{
    MappedPort port;
    // A pseudo-terminal's driver knows no low-latency mode, as CH34x adapters do not.
    const int line = open(port.Line.Device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    serial_struct settings {};
    ASSERT_NE(ioctl(line, TIOCGSERIAL, &settings), 0);
    close(line);

    port.Comm->RThreshold = 1;
    port.Comm->PortOpen = true;
    ASSERT_TRUE(port.Comm->PortOpen);
    port.Line.Send("k");
    ASSERT_TRUE(PumpUntil([&] { return port.Events > 0; }));
    EXPECT_EQ(Received(*port.Comm), "k");
}

TEST(SerialControl, AModemLineThePortCannotSetIsRefusedWithItsReason)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    ASSERT_TRUE(port.Comm->PortOpen);
    // A hung-up line refuses every request (EIO), as a failing port does; the control has not
    // seen the hang-up yet, since no message has been handled.
    port.Line.Unplug();
    try {
        port.Comm->DTREnable = true;
        ADD_FAILURE() << "raising DTR on a line that refuses it was taken as done";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "COM1 (" + port.Line.Device() + "): cannot raise DTR: Input/output error");
    }
}

TEST(SerialControl, ASecondOpenerIsToldThePortIsInUse)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    TMSComm second(nullptr);
    second.CommPort = 1;
    try {
        second.PortOpen = true;
        ADD_FAILURE() << "a second opener was let in";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "COM1 (" + port.Line.Device()
                                   + ") is in use by another program; close that program or pick another port");
    }
    EXPECT_FALSE(second.PortOpen);

    port.Line.Send("k");  // the first keeps the line
    ASSERT_TRUE(PumpUntil([&] { return port.Comm->InBufferCount > 0; }));
    EXPECT_EQ(Received(*port.Comm), "k");
}

TEST(SerialControl, HandsOverEveryByteUnchangedAsText)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    const std::string bytes("a\0\xff\r\n", 5);
    port.Line.Send(bytes);
    ASSERT_TRUE(PumpUntil([&] { return port.Comm->InBufferCount == 5; }));
    EXPECT_EQ(Received(*port.Comm), bytes);
    EXPECT_EQ(port.Comm->InBufferCount, 0);
    EXPECT_EQ(Received(*port.Comm), "");
}

TEST(SerialControl, InputLenAndNullDiscardShapeWhatIsHandedOver)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    port.Comm->InputLen = 2;
    port.Comm->NullDiscard = true;
    port.Line.Send(std::string("\0ab\0c", 5));
    ASSERT_TRUE(PumpUntil([&] { return port.Comm->InBufferCount == 3; }));
    EXPECT_EQ(Received(*port.Comm), "ab");
    EXPECT_EQ(Received(*port.Comm), "c");
}

TEST(SerialControl, OnCommFollowsTheReceiveThreshold)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    port.Line.Send("x");
    ASSERT_TRUE(PumpUntil([&] { return port.Line.Unread() == 0; }));
    PumpFor(50ms);
    EXPECT_EQ(port.Events, 0);  // threshold 0: no receive events, the text still waits
    EXPECT_EQ(port.Comm->InBufferCount, 1);

    port.Comm->RThreshold = 1;
    port.Line.Send("y");
    ASSERT_TRUE(PumpUntil([&] { return port.Events > 0; }));
    EXPECT_EQ(Received(*port.Comm), "xy");
}

TEST(SerialControl, ADeviceThatGoesAwayClosesThePortAndLeavesTheProgramIdle)
{
    MappedPort port;
    port.Comm->RThreshold = 1;
    port.Comm->PortOpen = true;
    port.Line.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !port.Comm->PortOpen; }));

    const int wakeUps = WakeUpsWhilePumpingFor(1s);
    EXPECT_LT(wakeUps, 50) << "the loop woke " << wakeUps << " times in a second while idle";
    EXPECT_EQ(port.Events, 0);
    EXPECT_EQ(port.Comm->InBufferCount, 0);
}

TEST(SerialControl, ADeviceThisUserMayNotOpenSaysHowToGetAccess)
{
    PseudoTerminal line;
    chmod(line.Device().c_str(), 0600);  // as serial devices are, for their owner and group only
    setenv("TAVRINO_COM7", line.Device().c_str(), 1);
    const std::string expected = "COM7 (" + line.Device()
                               + "): permission denied; add your user to the 'dialout' group and log in again";
    pid_t child = fork();
    if (child == 0) {
        // Another user than the device's owner: nobody, or, for a user who owns it, one without rights.
        if (geteuid() == 0 ? setgid(65534) != 0 || setuid(65534) != 0 : chmod(line.Device().c_str(), 0) != 0)
            _exit(3);
        try {
            TMSComm comm(nullptr);
            comm.CommPort = 7;
            comm.PortOpen = true;
            _exit(1);
        } catch (const Exception& e) {
            if (e.Message() != expected)
                std::fprintf(stderr, "told: %s\n", e.Message().c_str());
            _exit(e.Message() == expected ? 0 : 2);
        }
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: told something else, 3: could not change user";
}
