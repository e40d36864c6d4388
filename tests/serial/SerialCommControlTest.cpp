// The serial control on a real line: a pseudo-terminal stands in for the device.

#include <cstdlib>
#include <linux/serial.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QString>
#include <QSysInfo>

#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "serial/DevicePermission.h"
#include "serial/Mscommlib_ocx.h"
#include "tests/serial/Refusals.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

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

// A device that sends all along, from a thread of its own: a byte that is no code every 2 ms.
class Chatter {
public:
    explicit Chatter(PseudoTerminal& ALine)
        : FThread([&ALine](std::stop_token AStop) {
              while (!AStop.stop_requested()) {
                  ALine.Send("B");
                  std::this_thread::sleep_for(2ms);
              }
          })
    {
    }

private:
    std::jthread FThread;
};

// How often a file has been opened since this was made, as inotify tells.
class Opens {
public:
    explicit Opens(const std::string& APath) : FWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(FWatch, APath.c_str(), IN_OPEN);
    }
    ~Opens() { close(FWatch); }
    int Count()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = read(FWatch, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                ++FCount;
        return FCount;
    }

private:
    int FWatch;
    int FCount = 0;
};

// Until ALine has taken AEnough bytes that the port, closed, does not read.
bool Waits(PseudoTerminal& ALine, std::size_t AEnough = 3)
{
    return PumpUntil([&] { return ALine.Unread() >= AEnough; });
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

// Opens COMn in a child that first becomes another user (ABecome, false when it cannot), and
// tells how that went: 0 refused with AExpected, 1 opened, 2 told something else, 3 could not
// change user.
int OpenAsAnotherUser(int APort, const std::string& AExpected, const std::function<bool()>& ABecome)
{
    pid_t child = fork();
    if (child == 0) {
        if (!ABecome())
            _exit(3);
        try {
            TMSComm comm(nullptr);
            comm.CommPort = APort;
            comm.PortOpen = true;
            _exit(1);
        } catch (const Exception& e) {
            if (e.Message() != AExpected)
                std::fprintf(stderr, "told: %s\n", e.Message().c_str());
            _exit(e.Message() == AExpected ? 0 : 2);
        }
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool BecomeNobody()
{
    return setgid(65534) == 0 && setuid(65534) == 0;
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

// What the control refuses of its own, before a line is reached, is in SerialControlRulesTest.
TEST(SerialControl, RefusesADeviceItCannotOpenWithASentenceNamingIt)
{
    setenv("TAVRINO_COM5", "/nonexistent/ttyUSB9", 1);
    setenv("TAVRINO_COM6", "/dev/null", 1);
    ExpectEachRefused({
        {[](TMSComm& c) { c.CommPort = 5; c.PortOpen = true; }, "COM5 (/nonexistent/ttyUSB9): no such device; connect it, or set TAVRINO_COM5"},
        {[](TMSComm& c) { c.CommPort = 6; c.PortOpen = true; }, "COM6 (/dev/null): cannot be opened as a serial port"},
    });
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

TEST(SerialControl, ASecondOpenerIsToldThePortIsInUseAndByWhom)
{
    MappedPort port;
    port.Comm->PortOpen = true;
    TMSComm second(nullptr);
    second.CommPort = 1;
    try {
        second.PortOpen = true;
        ADD_FAILURE() << "a second opener was let in";
    } catch (const Exception& e) {
        // The first opener is this process, and its lock says so.
        EXPECT_EQ(e.Message(), "COM1 (" + port.Line.Device() + ") is in use by another program, process "
                                   + std::to_string(getpid()) + " (" + QCoreApplication::applicationName().toStdString()
                                   + ", run by " + UserName(geteuid()) + "); close that program or pick another port");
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
    // Reached through a link in a folder of the test's own, as a USB adapter is through
    // /dev/serial/by-id: the folders the port then watches are that one and its parent, which
    // nothing else changes. (In /dev/pts the other tests' pseudo-terminals come and go all the
    // time, and each would wake the loop.)
    const std::string byId = MakeTemporaryFolder() + "/by-id", link = byId + "/COM1";
    std::filesystem::create_directories(byId);
    std::filesystem::create_symlink(port.Line.Device(), link);
    setenv("TAVRINO_COM1", link.c_str(), 1);
    port.Comm->RThreshold = 1;
    port.Comm->PortOpen = true;
    port.Line.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !port.Comm->PortOpen; }));

    const int wakeUps = WakeUpsWhilePumpingFor(1s);
    EXPECT_LT(wakeUps, 50) << "the loop woke " << wakeUps << " times in a second while idle";
    EXPECT_EQ(port.Events, 0);
    EXPECT_EQ(port.Comm->InBufferCount, 0);
}

// What a user who may not open the port is told depends on what would let them in.
TEST(SerialControl, ADeviceThisUserMayNotOpenSaysWhatWouldLetThemIn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the devices are given to other owners and groups, and the port opened as nobody: run as root";
    const gid_t dialout = getgrnam("dialout") ? getgrnam("dialout")->gr_gid : 20;
    const gid_t tty = getgrnam("tty") ? getgrnam("tty")->gr_gid : 5;
    const std::string folder = MakeTemporaryFolder(), file = folder + "/not-a-device";
    chmod(folder.c_str(), 0755);
    std::ofstream(file) << "x";
    const std::string nobodysGroup = getgrgid(65534) ? getgrgid(65534)->gr_name : "65534";
    struct Case {
        const char* What;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
        gid_t ProcessGroup;  // nobody's, or another: nobody's own group then is one it has "since" logging in
        bool File;
        std::string Told;    // after "COM7 (device)"
    };
    const std::string udevRule = ": let a group of yours read and write it, as a udev rule does with "
                                 "GROUP=\"dialout\", MODE=\"0660\"";
    const Case cases[] = {
        {"a port of the dialout group's, as USB adapters are", 0, dialout, 0660, 65534, false,
         ": permission denied; add your user to the 'dialout' group and log in again"},
        {"a group the user has been added to since the session began", 0, 65534, 0660, 4242, false,
         ": permission denied; your user was added to the '" + nobodysGroup + "' group after this session began: "
         "log out and in again (for a service of your user's: sudo systemctl restart user@65534)"},
        {"a port only its owner may use, as a console is", 0, tty, 0620, 65534, false,
         ": permission denied; only its owner may open it (owner root, group tty, mode 620)" + udevRule},
        {"the user's own device, with no rights for anyone", 65534, tty, 0, 65534, false,
         ": permission denied (owner nobody, group tty, mode 000): its mode keeps out its owner, this user, too: "
         "chmod u+rw "},
        {"a file that is not a device", 0, 0, 0600, 65534, true,
         ": cannot be opened as a serial port: it is not a device, and this user may not open it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PseudoTerminal line;
        const std::string device = c.File ? file : line.Device();
        ASSERT_EQ(chown(device.c_str(), c.Owner, c.Group), 0);
        ASSERT_EQ(chmod(device.c_str(), c.Mode), 0);
        setenv("TAVRINO_COM7", device.c_str(), 1);
        std::string expected = "COM7 (" + device + ")" + c.Told;
        if (c.Mode == 0)
            expected += device;
        EXPECT_EQ(OpenAsAnotherUser(7, expected,
                                    [&] {
                                        return setgroups(0, nullptr) == 0 && setgid(c.ProcessGroup) == 0
                                               && setuid(65534) == 0;
                                    }),
                  0)
            << "1: opened, 2: told something else, 3: could not change user";
    }
}

TEST(SerialControl, NothingIsEverSentToTheDeviceThroughEveryCloseAndReopen)
{
    // COM1 is a link, as /dev/serial/by-id names are, so that its device can go and come back.
    const std::string folder = MakeTemporaryFolder();
    const std::string link = folder + "/COM1";
    auto first = std::make_unique<PseudoTerminal>();
    PseudoTerminal second, back;
    std::filesystem::create_symlink(first->Device(), link);
    setenv("TAVRINO_COM1", link.c_str(), 1);
    setenv("TAVRINO_COM2", second.Device().c_str(), 1);
    TMSComm comm(nullptr);
    comm.RThreshold = 1;
    comm.CommPort = 1;
    comm.PortOpen = true;
    std::string returned;
    {
        // The devices send from when the port first opens on them: before that, the line is as
        // the test made it, a terminal's, which echoes whatever program has it.
        Chatter device(*first);
        comm.PortOpen = false;  // another port picked, and then this one again
        comm.CommPort = 2;
        comm.PortOpen = true;
        Chatter other(second);
        EXPECT_TRUE(Waits(*first));
        comm.PortOpen = false;
        comm.CommPort = 1;
        comm.PortOpen = true;
        EXPECT_TRUE(Waits(second));

        // A second reader of the line takes what arrives before the port can: Qt then finds nothing
        // to read, and the port is opened again at once.
        Opens opens(first->Device());
        std::atomic<bool> taking = true;
        std::thread thief([&] {
            while (taking)
                first->TakeWaiting();
        });
        EXPECT_TRUE(PumpUntil([&] { return opens.Count() > 0; })) << "the port was not opened again";
        taking = false;
        thief.join();
        EXPECT_TRUE(comm.PortOpen);
        returned += first->Returned() + second.Returned();
    }
    // The device goes away, and comes back at the same path.
    std::filesystem::remove(link);
    first.reset();
    ASSERT_TRUE(PumpUntil([&] { return !comm.PortOpen; }));
    std::filesystem::create_symlink(back.Device(), link);
    ASSERT_TRUE(PumpUntil([&] { return bool(comm.PortOpen); }));
    {
        Chatter device(back);
        back.Send("k");
        ASSERT_TRUE(PumpUntil([&] { return Received(comm).find('k') != std::string::npos; }));
        comm.PortOpen = false;
        EXPECT_TRUE(Waits(back));
    }
    // An echo comes back to the device a moment after what it answers.
    PumpUntil([&] {
        returned += second.Returned() + back.Returned();
        return !returned.empty();
    }, 200ms);
    EXPECT_EQ(returned, "") << "sent to a device";
}

TEST(SerialControl, ADeviceWhoseFoldersComeBackWithItsLinkInOneGoIsOpenedAgainEveryTime)
{
    // As udev does with the last USB adapter: its link and the emptied /dev/serial/by-id and
    // /dev/serial go with it, and come back with the next, microseconds apart. Where the link
    // comes while the port looks for it matters, so it comes a little later each time, from at
    // once to a few hundred microseconds after its folders, and the window's messages are
    // handled as soon as they come, as the program's loop does.
    const std::string root = MakeTemporaryFolder();
    const std::string serial = root + "/serial", byId = serial + "/by-id", link = byId + "/COM1";
    std::filesystem::create_directories(byId);
    auto line = std::make_unique<PseudoTerminal>();
    std::filesystem::create_symlink(line->Device(), link);
    setenv("TAVRINO_COM1", link.c_str(), 1);
    TMSComm comm(nullptr);
    comm.RThreshold = 1;
    comm.PortOpen = true;
    const auto opensAgain = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!comm.PortOpen && std::chrono::steady_clock::now() < deadline)
            Application->ProcessMessages();
        return bool(comm.PortOpen);
    };
    for (int replug = 0; replug < 150; ++replug) {
        const auto later = std::chrono::microseconds(replug * 2);
        line.reset();
        std::filesystem::remove(link);
        std::filesystem::remove(byId);
        std::filesystem::remove(serial);
        ASSERT_TRUE(PumpUntil([&] { return !comm.PortOpen; }));
        line = std::make_unique<PseudoTerminal>();
        std::thread udev([&] {
            std::filesystem::create_directory(serial);
            std::filesystem::create_directory(byId);
            for (const auto at = std::chrono::steady_clock::now() + later; std::chrono::steady_clock::now() < at;) {
            }
            std::filesystem::create_symlink(line->Device(), link);
        });
        const bool reopened = opensAgain();
        udev.join();
        ASSERT_TRUE(reopened) << "not opened again after a replug with the link " << later.count()
                              << " us after its folders";
    }
}

TEST(SerialControl, ALockLeftByAProcessThatHasEndedOrIsEndingIsNotInUse)
{
    PseudoTerminal line;
    setenv("TAVRINO_COM8", line.Device().c_str(), 1);
    const std::string lock = "/run/lock/LCK.." + line.Device().substr(5).replace(3, 1, "_");
    // The lock as Qt takes it: its process's number, name and host, and the file held with flock().
    const auto takeLock = [&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const std::string owner = std::to_string(getpid()) + "\n" + program_invocation_short_name + "\n"
                                + QSysInfo::machineHostName().toStdString() + "\n";
        if (fd < 0 || write(fd, owner.data(), owner.size()) != ssize_t(owner.size()) || flock(fd, LOCK_EX) != 0)
            _exit(4);
        return fd;
    };
    struct Owner {
        const char* What;
        bool Collected;   // by its parent, this test
        bool EndsLater;   // its last thread still running, the lock's descriptor open
    };
    const Owner owners[] = {
        {"gone", true, false},
        {"ended, not collected by its parent yet", false, false},
        // Killed on a busy machine: its first thread has ended, the others take a while.
        {"ending", false, true},
    };
    for (const Owner& o : owners) {
        pid_t owner = fork();
        if (owner == 0) {
            takeLock();
            if (!o.EndsLater)
                _exit(0);
            std::thread([] {
                std::this_thread::sleep_for(300ms);
                _exit(0);
            }).detach();
            syscall(SYS_exit, 0);  // this thread alone, without unwinding into the test
        }
        ASSERT_TRUE(PumpUntil([&] {
            std::ifstream stat("/proc/" + std::to_string(owner) + "/stat");
            std::string fields;
            std::getline(stat, fields);
            return fields.find(") Z") != std::string::npos;
        })) << o.What;
        if (o.Collected)
            waitpid(owner, nullptr, 0);
        TMSComm comm(nullptr);
        comm.CommPort = 8;
        EXPECT_NO_THROW(comm.PortOpen = true) << o.What;
        EXPECT_TRUE(comm.PortOpen) << o.What;
        if (!o.Collected)
            waitpid(owner, nullptr, 0);
    }
}

TEST(SerialControl, ALockAnotherUserLeftThatThisUserCannotRemoveIsNamedWithTheCommandThatClearsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave a lock as another user than the one that opens the port";
    PseudoTerminal line;
    chmod(line.Device().c_str(), 0666);
    setenv("TAVRINO_COM8", line.Device().c_str(), 1);
    const std::string lock = "/run/lock/LCK.." + line.Device().substr(5).replace(3, 1, "_");
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // Root's, as a root program that was killed left it: made anew, since a file already there
    // keeps its owner when written over.
    std::filesystem::remove(lock);
    std::ofstream(lock) << gone << "\nTavrino\n" << QSysInfo::machineHostName().toStdString() << "\n";
    chmod(lock.c_str(), 0644);
    const std::string expected = "COM8 (" + line.Device() + ") is locked by " + lock + ", left by process "
                               + std::to_string(gone) + " (Tavrino, run by root), which has ended; remove the file to "
                               "free the port: sudo rm " + lock;
    // Through a lambda, not the function itself: on 32-bit ARM a function's address has its low bit
    // set (Thumb code), and UBSan takes a reference bound to it for a misaligned one.
    const int told = OpenAsAnotherUser(8, expected, [] { return BecomeNobody(); });
    std::filesystem::remove(lock);
    EXPECT_EQ(told, 0) << "1: opened, 2: told something else, 3: could not change user";
}
