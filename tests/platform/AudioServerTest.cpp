// The audio server going away while the program runs, and coming back.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

namespace {

// A PulseAudio server of the test's own, with a sink that plays into nothing.
class AudioServer {
public:
    // The folder holds both the server's home and its socket, so it must exist before the server
    // and outlive it; the tests declare the SoundFolder first, which destroys it last.
    explicit AudioServer(std::string AFolder) : FFolder(std::move(AFolder)) { Start(); }
    ~AudioServer() { Stop(); }

    void Start()
    {
        FServer = fork();
        if (FServer == 0) {
            // Set in the child only, so the test's own environment keeps its values.
            setenv("HOME", FFolder.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", FFolder.c_str(), 1);
            const std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" + Socket();
            // Without daemonizing, the server keeps the process number that fork() gave, the one
            // Stop() kills. With -n it loads no default script, only the two modules named here,
            // and an idle time of -1 keeps it up with no client connected.
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                   "--log-target=file:/dev/null", "-L", "module-null-sink", "-L", socket.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if execlp fails; _exit ends the child without running the test
            // program's exit handlers a second time.
            _exit(127);
        }
        // A client that connects before the socket exists would be refused, so Start() waits for
        // the file to appear.
        PumpUntil([&] { return std::filesystem::exists(Socket()); });
    }
    void Stop()
    {
        // Lets the destructor follow an explicit Stop(). The check also matters for kill(): a
        // process number of -1 would signal every process this user may signal.
        if (FServer <= 0)
            return;
        kill(FServer, SIGKILL);  // gone at once, as a crashed server is
        waitpid(FServer, nullptr, 0);
        FServer = -1;
        // A killed server leaves its socket file behind, and the next Start() would take that for
        // a server already listening.
        std::filesystem::remove(Socket());
    }
    std::string Socket() const { return FFolder + "/native"; }

private:
    std::string FFolder;
    pid_t FServer = -1;
};

}  // namespace

TEST(AudioServer, GoingAwaySilencesSoundsQuietlyAndComingBackBringsThemBack)
{
    SoundFolder folder;
    folder.Add("long.wav", tones::ToneOf('l', 20.0));
    folder.Add("short.wav", tones::ToneOf('s', 0.1));
    AudioServer server(folder.Path());
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", ("unix:" + server.Socket()).c_str(), 1);

    ASSERT_EQ(PlaySoundA("short.wav", nullptr, SND_FILENAME), 1) << "no sound through the test's own server";
    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    PumpFor(300ms);

    server.Stop();  // while the long sound plays
    PumpFor(300ms);
    // With SND_ASYNC the result is 1 even with the server gone; the call that waits for the sound
    // returns 0. That is why the recovery below is polled with the waiting form.
    EXPECT_EQ(PlaySoundA("short.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);  // the caller goes on
    EXPECT_EQ(PlaySoundA("short.wav", nullptr, SND_FILENAME), 0);              // and nothing plays

    server.Start();
    EXPECT_TRUE(PumpUntil([] { return PlaySoundA("short.wav", nullptr, SND_FILENAME) == 1; }, 20s))
        << "sounds did not come back with the server";
}

TEST(AudioServer, ShowsTheSoundInTheMixerAsTavrinoNotAsAnSDLApplication)
{
    SoundFolder folder;
    folder.Add("long.wav", tones::ToneOf('l', 20.0));
    AudioServer server(folder.Path());
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", ("unix:" + server.Socket()).c_str(), 1);
    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);

    // What a mixer shows comes from the stream's properties on the server.
    const std::string streams = folder.Path() + "/streams.txt";
    const std::string ask = "pactl --server=unix:" + server.Socket() + " list sink-inputs > " + streams;
    std::string listed;
    EXPECT_TRUE(PumpUntil([&] {
        // A failed pactl counts as not yet, and so does a list without a stream in it.
        if (std::system(ask.c_str()) != 0)
            return false;
        std::ifstream in(streams);
        listed.assign(std::istreambuf_iterator<char>(in), {});
        return listed.find("application.name") != std::string::npos;
    })) << listed;
    EXPECT_NE(listed.find(R"(application.name = "Tavrino")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"(media.name = "Sounds")"), std::string::npos) << listed;
    // A null name stops the 20 s sound while its server is still up.
    PlaySoundA(nullptr, nullptr, 0);
}
