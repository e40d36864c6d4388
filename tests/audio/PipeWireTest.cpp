// Sounds through PipeWire's server for PulseAudio programs, the server most desktops run, in a
// session of the test's own: its own runtime folder and D-Bus session bus, so that no sound server
// of the machine's is touched.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Process.h"
#include "tests/support/Pump.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

namespace {

std::string Output(const std::string& ACommand)
{
    std::string out;
    if (FILE* pipe = popen(ACommand.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// pipewire, wireplumber and pipewire-pulse on a session bus of their own, with a null sink in the
// output's own format whose monitor is recorded.
class PipeWireSession {
public:
    static bool Installed()
    {
        return std::system("{ command -v pipewire && command -v wireplumber && command -v pipewire-pulse && "
                           "command -v dbus-daemon; } >/dev/null 2>&1") == 0;
    }

    explicit PipeWireSession(const std::string& AFolder) : FFolder(AFolder + "/session")
    {
        std::filesystem::create_directories(FFolder);
        std::filesystem::permissions(FFolder, std::filesystem::perms::owner_all);
        setenv("HOME", FFolder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", FFolder.c_str(), 1);
        // The graph's shortest period is PipeWire's default one here (1024 frames, 21 ms) in place of
        // the 5 ms that the program's stream asks for: at 5 ms the server of a machine this busy
        // drops a period now and then for any client (paplay too), which would be no fault of ours.
        const std::string config = FFolder + "/.config/pipewire/pipewire.conf.d";
        std::filesystem::create_directories(config);
        std::ofstream(config + "/quantum.conf") << "context.properties = { default.clock.min-quantum = 1024 }\n";
        // Without Bluetooth, which the test has no use for: WirePlumber's Bluetooth part watches
        // logind's seats, and where systemd does not run (a build root, a container) it cannot, and
        // WirePlumber gives up at start-up. Without it nothing links a stream to the sink.
        const std::string bluetooth = FFolder + "/.config/wireplumber/bluetooth.lua.d";
        std::filesystem::create_directories(bluetooth);
        std::ofstream(bluetooth + "/80-no-bluetooth.lua") << "bluez_monitor.enabled = false\n";
        setenv("DBUS_SESSION_BUS_ADDRESS", FBus.emplace(FFolder).Address().c_str(), 1);
        for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"})
            FServers.push_back(std::make_unique<Process>(std::vector<std::string> {program}));
        FReady = PumpUntil([&] { return std::system((Pactl() + " info >/dev/null 2>&1").c_str()) == 0; }, 30s) &&
                 std::system((Pactl() + " load-module module-null-sink sink_name=test format=float32le rate=48000 "
                                        "channels=2 >/dev/null")
                                 .c_str()) == 0;
        FRecorder = std::make_unique<Process>(
            std::vector<std::string> {"sh", "-c",
                                      "exec parec --server=\"$0\" --raw --latency-msec=100 --format=float32le "
                                      "--rate=48000 --channels=2 -d test.monitor > \"$1\"",
                                      Server(), Recording()});
        FReady = FReady && PumpUntil([&] { return !Heard().empty(); });  // the sink plays silence all along
    }

    ~PipeWireSession()
    {
        FRecorder->Signal(SIGKILL);
        for (const auto& server : FServers)
            server->Signal(SIGKILL);
    }

    bool Ready() const { return FReady; }
    /// The daemon stops answering, as a hung one does, or answers again.
    void Pause(bool APaused) { FServers[0]->Signal(APaused ? SIGSTOP : SIGCONT); }
    std::string Server() const { return "unix:" + FFolder + "/pulse/native"; }
    std::string Pactl() const { return "pactl --server=" + Server(); }

    /// Where the whole of ASound is heard from AFrom on, once it has been; none when it is not
    /// heard within a generous time. AHeard: what had been heard by then.
    std::optional<std::size_t> WaitToHear(const std::vector<float>& ASound, std::size_t AFrom,
                                          std::vector<float>& AHeard) const
    {
        std::optional<std::size_t> at;
        const bool heard = PumpUntil([&] {
            AHeard = Heard();
            at = DiskAudio::Find(AHeard, ASound, AFrom);
            return at && AHeard.size() >= *at + ASound.size();
        });
        return heard ? at : std::nullopt;
    }

    /// The sink's first channel, as recorded so far.
    std::vector<float> Heard() const
    {
        std::ifstream in(Recording(), std::ios::binary);
        std::vector<float> frame(2), heard;
        while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * sizeof(float))))
            heard.push_back(frame[0]);
        return heard;
    }

private:
    std::string Recording() const { return FFolder + "/sink.raw"; }

    std::string FFolder;
    std::optional<SessionBus> FBus;  // made once the session's folders are set
    std::vector<std::unique_ptr<Process>> FServers;
    std::unique_ptr<Process> FRecorder;
    bool FReady = false;
};

std::size_t Count(const std::string& AText, const std::regex& APattern)
{
    return std::size_t(std::distance(std::sregex_iterator(AText.begin(), AText.end(), APattern), {}));
}

}  // namespace

TEST(PipeWire, SoundsAreHeardWholeFromOneStreamNamedTavrinoThatIdlesBetweenThem)
{
    if (!PipeWireSession::Installed())
        GTEST_SKIP() << "pipewire, wireplumber and pipewire-pulse are not installed";
    SoundFolder folder;
    folder.Add("first.wav", tones::ToneOf('f', 0.1));
    const std::vector<float> tone = folder.Add("tone.wav", tones::ToneOf('p', 1.0));
    PipeWireSession session(folder.Path());
    ASSERT_TRUE(session.Ready()) << "the test's PipeWire session did not start";
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", session.Server().c_str(), 1);

    // The server's graph takes a new stream's shorter period in a moment of silence on the sink; a
    // sound on the stream once it is open is heard whole.
    ASSERT_EQ(PlaySoundA("first.wav", nullptr, SND_FILENAME), 1) << "no sound through the test's PipeWire session";
    ASSERT_EQ(PlaySoundA("tone.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    std::string streams;
    EXPECT_TRUE(PumpUntil([&] {
        streams = Output(session.Pactl() + " list sink-inputs");
        return streams.find("application.name") != std::string::npos;
    })) << streams;
    EXPECT_EQ(Count(streams, std::regex(R"(application\.name = "Tavrino")")), 1u) << streams;
    EXPECT_EQ(Count(streams, std::regex("Sink Input #")), 1u) << streams;

    std::vector<float> heard;
    std::optional<std::size_t> at = session.WaitToHear(tone, 0, heard);
    ASSERT_TRUE(at) << "the sound was not heard";
    EXPECT_EQ(DiskAudio::HeardFrames(heard, *at, tone), tone.size()) << "the sound was broken up";

    // Once it has ended, no stream of the program's is left playing into the sink.
    EXPECT_TRUE(PumpUntil([&] {
        streams = Output(session.Pactl() + " list sink-inputs");
        return streams.find("Corked: no") == std::string::npos;
    }, 20s)) << streams;
    const std::size_t after = session.Heard().size();
    PumpFor(300ms);
    heard = session.Heard();
    EXPECT_TRUE(DiskAudio::Silent(heard, after, heard.size())) << "something played after the sound";

    // The next sound starts the corked stream again, and is heard whole.
    ASSERT_EQ(PlaySoundA("tone.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    at = session.WaitToHear(tone, after, heard);
    ASSERT_TRUE(at) << "the sound after the stream idled was not heard";
    EXPECT_EQ(DiskAudio::HeardFrames(heard, *at, tone), tone.size()) << "the sound after the stream idled was broken up";
}

// A PipeWire daemon that stops answering leaves its server for PulseAudio programs taking the
// connection but opening no stream: given up on, and the next sound, once it answers again, heard.
TEST(PipeWireTrouble, ADaemonThatHangsIsGivenUpOnAndSoundsComeBackWithIt)
{
    if (!PipeWireSession::Installed())
        GTEST_SKIP() << "pipewire, wireplumber and pipewire-pulse are not installed";
    SoundFolder folder;
    const std::vector<float> tone = folder.Add("tone.wav", tones::ToneOf('h', 0.3));
    PipeWireSession session(folder.Path());
    ASSERT_TRUE(session.Ready()) << "the test's PipeWire session did not start";
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", session.Server().c_str(), 1);

    session.Pause(true);
    EXPECT_EQ(PlaySoundA("tone.wav", nullptr, SND_FILENAME), 0) << "played on a daemon that does not answer";
    session.Pause(false);

    const std::size_t before = session.Heard().size();
    EXPECT_EQ(PlaySoundA("tone.wav", nullptr, SND_FILENAME), 1) << "no sound once the daemon answers again";
    std::vector<float> heard;
    EXPECT_TRUE(session.WaitToHear(tone, before, heard)) << "the sound was not heard";
}
