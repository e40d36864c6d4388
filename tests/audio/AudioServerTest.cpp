// Sounds through a PulseAudio server of the test's own: what its sink plays, the server going
// away while the program runs, and coming back.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"
#include "tests/support/SoundServer.h"

using namespace std::chrono_literals;

namespace {

// What the server's sink plays from now on, recorded from its monitor.
class SinkRecording {
public:
    SinkRecording(const AudioServer& AServer, std::string AFile)
        : FFile(std::move(AFile)),
          FRecorder({"sh", "-c",
                     "exec parec \"$0\" --raw --latency-msec=10 --format=float32le --rate=48000 --channels=2 "
                     "-d test.monitor > \"$1\"",
                     "--server=" + AServer.Server(), FFile})
    {
        PumpUntil([&] { return !Heard().empty(); });  // the sink plays silence all along
    }
    ~SinkRecording() { FRecorder.Signal(SIGKILL); }
    /// The first channel.
    std::vector<float> Heard() const
    {
        std::ifstream in(FFile, std::ios::binary);
        std::vector<float> frame(2), heard;
        while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * sizeof(float))))
            heard.push_back(frame[0]);
        return heard;
    }

private:
    std::string FFile;
    Process FRecorder;
};

void UseServer(const AudioServer& AServer)
{
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", AServer.Server().c_str(), 1);
}

}  // namespace

// The server holds a tenth of a second of a sound ahead; a new sound is written over it.
TEST(AudioServer, ANewSoundIsHeardWholeInPlaceOfTheOneBeforeAndNothingOfThatFollowsIt)
{
    SoundFolder folder;
    const std::vector<float> first = folder.Add("long.wav", tones::ToneOf('l', 4.0));
    const std::vector<float> second = folder.Add("short.wav", tones::ToneOf('s', 0.25));
    AudioServer server(folder.Path());
    UseServer(server);
    SinkRecording sink(server, folder.Path() + "/sink.raw");

    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(PumpUntil([&] { return DiskAudio::Find(sink.Heard(), first).has_value(); }));
    ASSERT_EQ(PlaySoundA("short.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);

    std::vector<float> heard;
    std::optional<std::size_t> at;
    const std::size_t after = std::size_t(tones::SampleRate) * 3 / 10;
    EXPECT_TRUE(PumpUntil([&] {
        heard = sink.Heard();
        at = DiskAudio::Find(heard, second);
        return at && heard.size() >= *at + second.size() + after;
    })) << "the second sound was not heard";
    ASSERT_TRUE(at);
    EXPECT_EQ(DiskAudio::HeardFrames(heard, *at, second), second.size()) << "the second sound was broken up";
    EXPECT_TRUE(DiskAudio::Silent(heard, *at + second.size(), heard.size()))
        << "what the server held of the first sound was played after the second";
    PlaySoundA(nullptr, nullptr, 0);
}

TEST(AudioServer, GoingAwaySilencesSoundsQuietlyAndComingBackBringsThemBack)
{
    SoundFolder folder;
    folder.Add("long.wav", tones::ToneOf('l', 20.0));
    folder.Add("short.wav", tones::ToneOf('s', 0.1));
    AudioServer server(folder.Path());
    UseServer(server);

    ASSERT_EQ(PlaySoundA("short.wav", nullptr, SND_FILENAME), 1) << "no sound through the test's own server";
    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    PumpFor(300ms);

    server.Stop();  // while the long sound plays
    PumpFor(300ms);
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
    UseServer(server);
    ASSERT_EQ(PlaySoundA("long.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);

    // What a mixer shows comes from the stream's properties on the server.
    std::string listed;
    EXPECT_TRUE(PumpUntil([&] { return (listed = server.Streams()).find("application.name") != std::string::npos; }))
        << listed;
    EXPECT_NE(listed.find(R"(application.name = "Tavrino")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"(media.name = "Sounds")"), std::string::npos) << listed;
    PlaySoundA(nullptr, nullptr, 0);
}
