// The real program, end to end: started under Xvfb in a folder of sounds, with COM1 on a
// pseudo-terminal and SDL's disk audio output, and worked with xdotool as a person would.

#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Process.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SoundFolder.h"
#include "tests/app/VirtualDisplay.h"

using namespace std::chrono_literals;

namespace {

// Where Qt's serial port keeps the lock file of a device it has open: /dev/pts/3 is LCK..pts_3.
std::string LockFileOf(std::string ADevice)
{
    ADevice = ADevice.substr(std::string("/dev/").size());
    std::replace(ADevice.begin(), ADevice.end(), '/', '_');
    return "/run/lock/LCK.." + ADevice;
}

std::string ReadFile(const std::string& APath)
{
    std::ifstream in(APath);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One processor kept busy by threads that never sleep, beside a program started there.
class BusyProcessor {
public:
    explicit BusyProcessor(int AThreads)
    {
        cpu_set_t everywhere;
        sched_getaffinity(0, sizeof everywhere, &everywhere);
        CPU_ZERO(&FOne);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &everywhere)) {
                CPU_SET(cpu, &FOne);
                break;
            }
        }
        for (int i = 0; i < AThreads; ++i)
            FThreads.emplace_back([this](std::stop_token AStop) {
                pthread_setaffinity_np(pthread_self(), sizeof FOne, &FOne);
                while (!AStop.stop_requested()) {
                }
            });
    }
    /// What AStart starts, it starts on that processor.
    template <class Starter>
    auto Start(Starter AStart)
    {
        cpu_set_t everywhere;
        sched_getaffinity(0, sizeof everywhere, &everywhere);
        sched_setaffinity(0, sizeof FOne, &FOne);
        auto started = AStart();
        sched_setaffinity(0, sizeof everywhere, &everywhere);
        return started;
    }

private:
    cpu_set_t FOne;
    std::vector<std::jthread> FThreads;
};

class Program : public testing::Test {
protected:
    Program()
    {
        B = Folder.Add("b.wav", tones::ToneOf('b'));
        C = Folder.Add("c.wav", tones::ToneOf('c'));
    }

    std::unique_ptr<Process> Start(const std::string& ACom1, const std::string& ACom2 = "/nonexistent",
                                   std::map<std::string, std::string> AEnvironment = {})
    {
        AEnvironment.merge(std::map<std::string, std::string> {
            {"TAVRINO_COM1", ACom1},
            {"TAVRINO_COM2", ACom2},
            {"TAVRINO_TRACE", "1"},  // what WaitUntilRead looks for
        });
        AEnvironment.merge(OnDesktop(Screen));
        return std::make_unique<Process>(std::vector<std::string> {TAVRINO_BINARY}, AEnvironment, Errors);
    }

    /// What a program on AScreen is started with, as from a desktop session: its display, and its
    /// session bus.
    std::map<std::string, std::string> OnDesktop(const VirtualDisplay& AScreen) const
    {
        return {{"DISPLAY", AScreen.Name}, {"DBUS_SESSION_BUS_ADDRESS", Bus.Address()}, {"QT_QPA_PLATFORM", "xcb"}};
    }

    /// Handles window messages until the program has written AText to standard error.
    bool WaitForError(const std::string& AText)
    {
        return PumpUntil([&] { return ReadFile(Errors).find(AText) != std::string::npos; });
    }

    bool WaitUntilRead(PseudoTerminal& ALine) { return ::WaitUntilRead(ALine, Errors); }

    /// What a program whose window does not come up said, where it waits, and what the screen shows.
    std::string Stuck(const Process& AProgram) { return ReadFile(Errors) + AProgram.State() + Screen.State(); }

    SoundFolder Folder;
    std::vector<float> B, C;
    SessionBus Bus {Folder.Path()};  // the one a desktop gives its programs
    VirtualDisplay Screen;
    std::string Errors = Folder.Path() + "/stderr.txt";
};

}  // namespace

TEST_F(Program, PlaysCodesFromCOM1MovesToCOM2WhenPickedAndExitsWithZeroWhenClosed)
{
    PseudoTerminal com1, com2;
    DiskAudio output;
    auto program = Start(com1.Device(), com2.Device());
    ASSERT_TRUE(program->Started());
    const std::string window = Screen.Window("Tavrino1.0");
    ASSERT_FALSE(window.empty()) << Stuck(*program);

    std::istringstream geometry(Screen.Xdotool("getwindowgeometry --shell " + window));
    std::map<std::string, std::string> shape;
    for (std::string line; std::getline(geometry, line);)
        shape[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(shape["X"], "0");
    EXPECT_EQ(shape["Y"], "0");
    EXPECT_EQ(shape["WIDTH"], "165");
    EXPECT_EQ(shape["HEIGHT"], "33");

    com1.Send("b");
    EXPECT_TRUE(output.WaitUntilHeard(B));

    // Click into the chooser's text, select it and type 2.
    Screen.Xdotool("mousemove --window " + window + " 104 15 click 1");
    Screen.Xdotool("key ctrl+a type 2");
    ASSERT_TRUE(WaitUntilRead(com2));
    com2.Send("c");
    EXPECT_TRUE(output.WaitUntilHeard(C));

    Screen.Close(window);
    EXPECT_EQ(program->Exit(), 0) << ReadFile(Errors);
}

TEST_F(Program, StartUpWithoutAUsableCOM1ShowsWhyAndExitsWithOne)
{
    auto program = Start("/nonexistent/ttyUSB0");
    const std::string box = Screen.Window("Tavrino");
    ASSERT_FALSE(box.empty()) << Stuck(*program);
    Screen.Xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_EQ(program->Exit(), 1) << ReadFile(Errors);
    EXPECT_NE(ReadFile(Errors).find("COM1 (/nonexistent/ttyUSB0): no such device"), std::string::npos)
        << ReadFile(Errors);
}

TEST_F(Program, AnEndingSignalWhileTheStartUpBoxIsUpEndsItAsOKWould)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        auto program = Start("/nonexistent/ttyUSB0");
        ASSERT_FALSE(Screen.Window("Tavrino").empty()) << Stuck(*program);
        kill(program->Pid(), signal);
        EXPECT_EQ(program->Exit(), 1) << strsignal(signal) << ": " << ReadFile(Errors);
    }
}

TEST_F(Program, WithoutAScreenAStartUpFailureIsSaidOnceOnStandardErrorAndEndsWithOne)
{
    // A box on a machine without a screen could never be answered: it must not hold the program.
    auto program = Start("/nonexistent/ttyUSB0", "/nonexistent", {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(program->Exit(), 1) << ReadFile(Errors);
    const std::string said = ReadFile(Errors);
    EXPECT_NE(said.find("tavrino: COM1 (/nonexistent/ttyUSB0): no such device"), std::string::npos) << said;
    // Nothing but the program's own line: none of Qt's about setting itself up either (such as
    // that XDG_RUNTIME_DIR is not set, as for a service started outside a session).
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(Program, ClosingTheWindowWhileASoundPlaysEndsTheProgramPromptly)
{
    const auto longSound = Folder.Add("l.wav", tones::ToneOf('l', 30.0));
    PseudoTerminal com1;
    DiskAudio output;
    auto program = Start(com1.Device());
    const std::string window = Screen.Window("Tavrino1.0");
    ASSERT_FALSE(window.empty()) << Stuck(*program);
    com1.Send("l");
    ASSERT_TRUE(PumpUntil([&] { return DiskAudio::Find(output.Heard(), longSound).has_value(); }));

    Screen.Close(window);
    EXPECT_EQ(program->Exit(10s), 0) << ReadFile(Errors);  // the sound has 30 s to go
}

TEST_F(Program, ASecondProgramOnThePortIsToldWhichHasItAndTheFirstKeepsEveryCode)
{
    PseudoTerminal com1;
    DiskAudio output;
    auto first = Start(com1.Device());
    ASSERT_FALSE(Screen.Window("Tavrino1.0").empty()) << Stuck(*first);

    const std::string secondErrors = Folder.Path() + "/second.txt";
    auto onDesktop = OnDesktop(Screen);
    onDesktop.merge(std::map<std::string, std::string> {{"TAVRINO_COM1", com1.Device()}});
    Process second({TAVRINO_BINARY}, onDesktop, secondErrors);
    const std::string box = Screen.Window("Tavrino");
    ASSERT_FALSE(box.empty()) << ReadFile(secondErrors) << second.State() << Screen.State();
    com1.Send("b");
    EXPECT_TRUE(output.WaitUntilHeard(B));
    Screen.Xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_EQ(second.Exit(), 1);
    // It names the program that has the port, so the user knows which to close.
    EXPECT_NE(ReadFile(secondErrors).find("COM1 (" + com1.Device() + ") is in use by another program, process "
                                          + std::to_string(first->Pid()) + " ("),
              std::string::npos)
        << ReadFile(secondErrors);

    com1.Send("c");
    EXPECT_TRUE(output.WaitUntilHeard(C));
}

TEST_F(Program, ClosingTheWindowInABurstOfCodesAndSoundsExitsCleanly)
{
    PseudoTerminal com1;
    auto program = Start(com1.Device());
    const std::string window = Screen.Window("Tavrino1.0");
    ASSERT_FALSE(window.empty()) << Stuck(*program);
    std::atomic<bool> sending = true;
    std::thread device([&] {
        for (unsigned i = 0; sending; ++i) {
            com1.Send(i % 2 ? "b" : "c");
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    Screen.Close(window);
    auto status = program->Exit();
    sending = false;
    device.join();
    EXPECT_EQ(status, 0) << ReadFile(Errors);
}

TEST_F(Program, EndingSignalsCloseThePortAndExitWithZeroAsClosingTheWindowDoes)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The program before wrote about as much as this one will by the time its sound is whole:
        // an output file emptied as this one opens could not be told from one not yet written to.
        std::filesystem::remove(DiskAudio::File());
        PseudoTerminal com1;
        DiskAudio output;
        auto program = Start(com1.Device());
        ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(Errors);
        com1.Send("b");
        ASSERT_TRUE(output.WaitUntilHeard(B)) << ReadFile(Errors);
        kill(program->Pid(), signal);
        EXPECT_EQ(program->Exit(), 0) << strsignal(signal) << ": " << ReadFile(Errors);
        EXPECT_FALSE(std::filesystem::exists(LockFileOf(com1.Device()))) << strsignal(signal) << ": the port's lock file was left";
    }
}

TEST_F(Program, WhenItsDisplayGoesAwayItEndsAndLeavesNoLockOnThePort)
{
    PseudoTerminal com1;
    auto display = std::make_unique<VirtualDisplay>();
    auto onDesktop = OnDesktop(*display);
    onDesktop.merge(std::map<std::string, std::string> {{"WAYLAND_DISPLAY", ""}, {"TAVRINO_COM1", com1.Device()}});
    Process program({TAVRINO_BINARY}, onDesktop, Errors);
    ASSERT_FALSE(display->Window("Tavrino1.0").empty()) << ReadFile(Errors) << program.State() << display->State();
    ASSERT_TRUE(std::filesystem::exists(LockFileOf(com1.Device())));

    display.reset();  // the desktop session ends under it
    EXPECT_TRUE(program.Exit().has_value()) << ReadFile(Errors);
    // Left behind, another user's start would be refused the port until someone removed the file.
    EXPECT_FALSE(std::filesystem::exists(LockFileOf(com1.Device()))) << "the port's lock file was left";
}

TEST_F(Program, GoesOnWhenWhatReadItsStandardErrorHasGone)
{
    // As with tavrino 2>&1 | head: the reader goes, and the program's next message has nowhere to go.
    Errors = Folder.Path() + "/stderr.fifo";
    ASSERT_EQ(mkfifo(Errors.c_str(), 0600), 0);
    const int reader = open(Errors.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PseudoTerminal com1;
    auto program = Start(com1.Device(), "/nonexistent", {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(PumpUntil([&] { return !(com1.Line().c_lflag & ICANON); })) << "the port was not opened";
    close(reader);
    // Each text is traced before the next is read: once the second has been read, the first
    // has been written to the pipe with no reader.
    for (const char* text : {"X", "Y"}) {
        com1.Send(text);
        ASSERT_TRUE(PumpUntil([&] { return com1.Unread() == 0; }));
    }
    EXPECT_FALSE(program->Exit(0ms).has_value()) << "it ended with " << *program->Exit(0ms);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Exit(), 0);
}

TEST_F(Program, EndsPromptlyOnABusyMachineWhileItsSoundsAreStillBeingRead)
{
    Folder.Add("l.wav", tones::ToneOf('l', 40.0));  // just under what is kept decoded
    PseudoTerminal com1;
    DiskAudio output;
    // What the program reads its sounds with, at a low priority, hardly runs beside a thread that
    // never sleeps.
    BusyProcessor busy(1);
    const auto started = std::chrono::steady_clock::now();
    auto program = busy.Start([&] { return Start(com1.Device(), "/nonexistent", {{"QT_QPA_PLATFORM", "offscreen"}}); });
    EXPECT_TRUE(WaitUntilRead(com1)) << ReadFile(Errors);
    // Promptly: within 10 s, or, on a machine so slow that starting took longer (under emulation),
    // within twice what starting took: a program that waits for its starved reader is still waiting.
    const auto startUp = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    kill(program->Pid(), SIGTERM);
    EXPECT_EQ(program->Exit(std::max<std::chrono::milliseconds>(10s, 2 * startUp)), 0) << ReadFile(Errors);
}

TEST_F(Program, AStartRightAfterTheLastOneIsEndedOnABusyMachineOpensThePort)
{
    for (int signal : {SIGTERM, SIGKILL}) {
        PseudoTerminal com1;
        // Two threads that never sleep on the last one's processor: whatever of it runs at a
        // lower priority than they do waits its turn there, its end too.
        BusyProcessor busy(2);
        auto last = busy.Start([&] { return Start(com1.Device(), "/nonexistent", {{"QT_QPA_PLATFORM", "offscreen"}}); });
        ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(Errors);
        kill(last->Pid(), signal);  // not waited for: a supervisor restarting it may not either
        // A killed program cannot end its exclusive use of the line; a real device's ends with its
        // last descriptor, which here the test's own keeps open. As root the next program would
        // open the line anyway, so without this the test would pass only as root.
        if (signal == SIGKILL)
            com1.EndExclusiveUse();
        Errors = Folder.Path() + "/next-" + std::to_string(signal) + ".txt";
        auto next = Start(com1.Device(), "/nonexistent", {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_TRUE(WaitUntilRead(com1)) << strsignal(signal) << ": " << ReadFile(Errors);
        EXPECT_FALSE(next->Exit(0ms).has_value()) << strsignal(signal) << ": " << ReadFile(Errors);
        Errors = Folder.Path() + "/stderr.txt";
    }
}

TEST_F(Program, WithoutADisplayItSaysSoInOneLineAndExitsWithOne)
{
    PseudoTerminal com1;
    // DISPLAY, WAYLAND_DISPLAY (a Wayland desktop's, without XWayland), and what the line names.
    const struct {
        const char* X;
        const char* Wayland;
        const char* Named;
    } cases[] = {
        {"", "", "DISPLAY is not set"},
        {":97531", "", "DISPLAY is not set, or that display cannot be reached"},
        {"", "tavrino-test-nowhere", "the Wayland display tavrino-test-nowhere"},
    };
    for (const auto& c : cases) {
        Process program({TAVRINO_BINARY}, {{"DISPLAY", c.X}, {"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", c.Wayland},
                                           {"XDG_SESSION_TYPE", *c.Wayland ? "wayland" : ""}, {"TAVRINO_COM1", com1.Device()}},
                        Errors);
        EXPECT_EQ(program.Exit(), 1) << ReadFile(Errors);
        const std::string said = ReadFile(Errors);
        EXPECT_EQ(said.rfind("tavrino: there is no display to show the window on (", 0), 0u) << said;
        EXPECT_NE(said.find(c.Named), std::string::npos) << said;
        EXPECT_NE(said.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(Program, TraceSaysWhatBecameOfEachReceivedText)
{
    PseudoTerminal com1;
    DiskAudio output;
    auto program = Start(com1.Device(), "/nonexistent", {{"TAVRINO_TRACE", "1"}, {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(Errors);  // what is sent before the port opens is dropped, unseen
    const std::pair<const char*, const char*> cases[] = {
        {"+", R"(received "+": not a code)"},
        {"a\r\n", R"(received "a\r\n": a\r\n.wav not found)"},
        {"a/b", R"(received "a/b": a/b.wav not looked up: it names no file in this folder)"},
        {"b", R"(received "b": playing b.wav)"},
    };
    for (const auto& [sent, said] : cases) {
        com1.Send(sent);
        EXPECT_TRUE(WaitForError(said)) << ReadFile(Errors);
    }
}

TEST_F(Program, TakesItsFolderOfSoundsOnTheCommandLineBesideQtsOwnOptions)
{
    PseudoTerminal com1;
    DiskAudio output;
    const std::string elsewhere = MakeTemporaryFolder();
    std::filesystem::current_path(elsewhere);  // started from another folder
    Process program({TAVRINO_BINARY, "-platform", "offscreen", Folder.Path()},
                    {{"TAVRINO_COM1", com1.Device()}, {"QT_QPA_PLATFORM", ""}, {"TAVRINO_TRACE", "1"}}, Errors);
    std::filesystem::current_path(Folder.Path());
    ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(Errors);
    com1.Send("b");
    EXPECT_TRUE(output.WaitUntilHeard(B)) << ReadFile(Errors);
    std::filesystem::remove_all(elsewhere);
}

TEST_F(Program, AnswersHelpAndVersionWithoutADisplayAndRefusesAnUnknownOption)
{
    struct Case {
        std::vector<std::string> Arguments;
        int Status;
        std::string Said;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: tavrino [FOLDER]"},
        {{"--help"}, 0, "TAVRINO_COMn"},
        {{"--help"}, 0, "TAVRINO_TRACE=1"},
        {{"-h"}, 0, "Usage: tavrino [FOLDER]"},
        {{"--version"}, 0, "tavrino 1.0\n"},
        {{"--loud"}, 2, "tavrino: unknown option '--loud'; see tavrino --help\n"},
        {{"/nonexistent/sounds"}, 1, "tavrino: cannot play the sounds of '/nonexistent/sounds': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments {TAVRINO_BINARY};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        Process program(arguments, {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", "offscreen"}}, Errors);
        EXPECT_EQ(program.Exit(), c.Status) << c.Arguments[0];
        EXPECT_NE(ReadFile(Errors).find(c.Said), std::string::npos) << ReadFile(Errors);
        const std::string said = ReadFile(Errors);
        if (c.Status != 0) {  // one line of the program's own
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}
