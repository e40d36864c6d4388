// A sound server in trouble: the program ending while it connects, a server that hangs, and one
// that restarts while sounds play.

#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/Process.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"
#include "tests/support/SoundServer.h"

using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& APath)
{
    std::ifstream in(APath);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The shortest buffer a stream of the program's own shows in the mixer: it asks the server to
// hold a tenth of a second; SDL's driver for the server holds one period of about 11 ms.
constexpr auto NativeBufferAtLeast = 50ms;

// The buffer latency of the stream the mixer shows as the program's, if it shows one.
std::optional<std::chrono::microseconds> TavrinoStreamBuffer(const std::string& AStreams)
{
    static const std::regex stream(R"(Buffer Latency: (\d+) usec[\s\S]*?application\.name = "Tavrino")");
    std::smatch found;
    if (!std::regex_search(AStreams, found, stream))
        return std::nullopt;
    return std::chrono::microseconds(std::stoll(found[1]));
}

}  // namespace

// The sound thread is joined before anything it uses goes: ending as it connects never aborts.
TEST(SoundServerTrouble, EndingRightAfterAFirstPlayEndsCleanlyEveryTime)
{
    SoundFolder folder;
    folder.Add("a.wav", tones::ToneOf('a', 0.5));
    AudioServer server(folder.Path());
    const std::string said = folder.Path() + "/said.txt";
    for (int run = 0; run < 40; ++run) {
        const std::string delay = std::to_string(run % 10 * 600);  // 0 to 5.4 ms after the play, in µs
        Process program({PLAY_THEN_END, "a.wav", delay},
                        {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.Server()}}, said);
        ASSERT_EQ(program.Exit(), 0) << "run " << run << ", ended " << delay << " µs after the play:\n"
                                     << ReadFile(said);
    }
}

// A server that takes the connection and never answers, met as the program first connects, and
// as it opens a stream on a connection made before: asked to end, the program ends at once.
TEST(SoundServerTrouble, AProgramAskedToEndWhileTheServerHangsEndsAtOnce)
{
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "hung as a stream opens" : "hung as the program connects");
        SoundFolder folder;
        folder.Add("b.wav", tones::ToneOf('b', 0.2));
        AudioServer server(folder.Path());
        ServerRelay relay(server, folder.Path() + "/relay");
        PseudoTerminal com1;
        const std::string said = folder.Path() + "/said.txt";
        Process program({TAVRINO_BINARY, folder.Path()},
                        {{"TAVRINO_COM1", com1.Device()}, {"QT_QPA_PLATFORM", "offscreen"},
                         {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", relay.Server()}},
                        said);
        ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(said);
        if (connectedBefore) {
            com1.Send("b");
            ASSERT_TRUE(PumpUntil([&] { return TavrinoStreamBuffer(server.Streams()).has_value(); }))
                << ReadFile(said);
            // The stream is let go of after a few idle seconds; the connection is kept.
            ASSERT_TRUE(PumpUntil([&] { return !TavrinoStreamBuffer(server.Streams()).has_value(); }, 20s));
        }
        server.Pause();
        com1.Send("b");
        ASSERT_TRUE(PumpUntil([&] { return relay.ClientWaiting(); })) << "the program never asked the server";

        kill(program.Pid(), SIGTERM);
        EXPECT_EQ(program.Exit(3s), 0) << ReadFile(said);
        server.Resume();
    }
}

// A server that never answers is given up on within a few seconds, and said so; once it answers
// again, so do sounds.
TEST(SoundServerTrouble, AServerThatHangsIsGivenUpOnWithinSecondsAndSoundsComeBackWithIt)
{
    SoundFolder folder;
    folder.Add("b.wav", tones::ToneOf('b', 0.2));
    AudioServer server(folder.Path());
    PseudoTerminal com1;
    const std::string said = folder.Path() + "/said.txt";
    Process program({TAVRINO_BINARY, folder.Path()},
                    {{"TAVRINO_COM1", com1.Device()}, {"QT_QPA_PLATFORM", "offscreen"},
                     {"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", server.Server()}},
                    said);
    ASSERT_TRUE(WaitUntilRead(com1)) << ReadFile(said);
    server.Pause();
    com1.Send("b");
    // libpulse's own limit is 30 s.
    EXPECT_TRUE(PumpUntil([&] { return ReadFile(said).find("the sound server did not answer within 2 s") !=
                                       std::string::npos; }, 20s))
        << ReadFile(said);

    server.Resume();
    EXPECT_TRUE(PumpUntil([&] {
        com1.Send("b");
        return TavrinoStreamBuffer(server.Streams()) >= NativeBufferAtLeast;
    })) << ReadFile(said);
    kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Exit(), 0) << ReadFile(said);
}

// A reopen while the server restarts finds it refusing at first: the sound that follows plays
// through the server's own protocol, never through SDL's driver for it, nor ALSA's plug-in for it.
TEST(SoundServerTrouble, AfterTheServerRestartsSoundsPlayThroughItsOwnStreamAgain)
{
    for (const char* driver : {"pulseaudio", ""}) {
        SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + driver);
        SoundFolder folder;
        folder.Add("long.wav", tones::ToneOf('l', 20.0));
        folder.Add("short.wav", tones::ToneOf('s', 0.1));
        AudioServer server(folder.Path());
        ServerRelay relay(server, folder.Path() + "/relay");
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("PULSE_SERVER", relay.Server().c_str(), 1);

        ASSERT_EQ(PlaySoundA("short.wav", nullptr, SND_FILENAME), 1) << "no sound through the test's own server";
        ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
        ASSERT_TRUE(PumpUntil([&] { return TavrinoStreamBuffer(server.Streams()).has_value(); }));

        server.Stop();  // while the long sound plays
        relay.TurnAway(1);
        server.Start();
        EXPECT_TRUE(PumpUntil([] { return PlaySoundA("short.wav", nullptr, SND_FILENAME) == 1; }, 20s))
            << "sounds did not come back with the server";
        ASSERT_EQ(relay.TurnedAway(), 1);
        ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
        std::string streams;
        EXPECT_TRUE(PumpUntil([&] { return TavrinoStreamBuffer(streams = server.Streams()) >= NativeBufferAtLeast; }))
            << streams;
        PlaySoundA(nullptr, nullptr, 0);
    }
}
