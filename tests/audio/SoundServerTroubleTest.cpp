// A sound server in trouble: the program ending while it connects, a server that hangs, and one
// that restarts while sounds play.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/EngineEnd.h"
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

// The engine ended before main returns, as SoundOutputTest has it, on a sound server's own
// protocol: the connection, kept from one sound to the next, runs its loop on a thread of its own.
TEST(SoundServerTroubleDeathTest, EndedTheEngineLeavesExitNoThreadOfTheServersConnection)
{
    SoundFolder folder;
    AddSoundsToEndWith(folder);
    AudioServer server(folder.Path());
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
            setenv("PULSE_SERVER", server.Server().c_str(), 1);
            EndAsItPlaysAndExit();
        },
        testing::ExitedWithCode(0), EndedCleanly);
}

// The program on a server of the test's own, reached through a relay, with COM1 on a
// pseudo-terminal. Without SDL_AUDIODRIVER, as people run it: where the server's own protocol
// fails, ALSA is next, whose default device here is the plug-in back into the server.
class ProgramOnServer {
public:
    ProgramOnServer()
        : FProgram({TAVRINO_BINARY, Folder.Path()},
                   {{"TAVRINO_COM1", Com1.Device()}, {"QT_QPA_PLATFORM", "offscreen"}, {"SDL_AUDIODRIVER", ""},
                    {"PULSE_SERVER", Relay.Server()}, {"TAVRINO_TRACE", "1"}},
                   Said)
    {
    }

    /// The server hangs, as the program first connects, or as it starts its corked stream again on
    /// a connection made before: true once the program has sent a code's request.
    bool HangAsItPlays(bool AConnectedBefore)
    {
        if (!WaitUntilRead(Com1, Said))
            return false;
        if (AConnectedBefore) {
            Com1.Send("b");
            // The stream is corked after a few idle seconds, and kept with the connection.
            if (!PumpUntil([&] { return TavrinoStreamBuffer(Server.Streams()).has_value(); }) ||
                !PumpUntil([&] { return Server.Streams().find("Corked: yes") != std::string::npos; }, 20s))
                return false;
        }
        Server.Pause();
        Com1.Send("b");
        return PumpUntil([&] { return Relay.ClientWaiting(); });
    }

    std::optional<int> End(std::chrono::milliseconds AWithin)
    {
        kill(FProgram.Pid(), SIGTERM);
        return FProgram.Exit(AWithin);
    }

    std::string SaidSoFar() const { return ReadFile(Said); }

    SoundFolder Folder;
    std::vector<float> B = Folder.Add("b.wav", tones::ToneOf('b', 0.2));
    AudioServer Server {Folder.Path()};
    ServerRelay Relay {Server, Folder.Path() + "/relay"};
    PseudoTerminal Com1;
    std::string Said = Folder.Path() + "/said.txt";

private:
    Process FProgram;
};

// A server that takes the connection and never answers: asked to end, the program ends at once.
TEST(SoundServerTrouble, AProgramAskedToEndWhileTheServerHangsEndsAtOnce)
{
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "hung as a stream opens" : "hung as the program connects");
        ProgramOnServer program;
        ASSERT_TRUE(program.HangAsItPlays(connectedBefore)) << program.SaidSoFar();
        EXPECT_EQ(program.End(3s), 0) << program.SaidSoFar();
        program.Server.Resume();
    }
}

// A server that never answers is given up on within a few seconds, and said so; once it answers
// again, so do sounds.
TEST(SoundServerTrouble, AServerThatHangsIsGivenUpOnWithinSecondsAndSoundsComeBackWithIt)
{
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "hung as a stream opens" : "hung as the program connects");
        ProgramOnServer program;
        ASSERT_TRUE(program.HangAsItPlays(connectedBefore)) << program.SaidSoFar();
        // libpulse's own limit is 30 s. A corked stream is started again without waiting for an
        // answer: there is nothing to give up on, and nothing to say.
        if (!connectedBefore) {
            EXPECT_TRUE(PumpUntil([&] {
                return program.SaidSoFar().find("the sound server did not answer within 2 s") != std::string::npos;
            }, 20s)) << program.SaidSoFar();
        }

        program.Server.Resume();
        EXPECT_TRUE(PumpUntil([&] {
            program.Com1.Send("b");
            return TavrinoStreamBuffer(program.Server.Streams()) >= NativeBufferAtLeast;
        })) << program.SaidSoFar();
        EXPECT_EQ(program.End(30s), 0) << program.SaidSoFar();
    }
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
