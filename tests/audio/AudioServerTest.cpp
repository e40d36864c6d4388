// Sounds through a PulseAudio server of the test's own: what its sink plays, the server going
// away while the program runs, and coming back.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/CutFade.h"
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

// The server holds a tenth of a second of a sound ahead; a new sound is written over it, with the
// one it cuts off fading out under its start from where the sink was playing that one: kept
// whole, or streamed through a window that the output has read a tenth of a second beyond it.
TEST(AudioServer, ANewSoundIsHeardWholeInPlaceOfTheOneBeforeAndNothingOfThatFollowsIt)
{
    SoundFolder folder;
    const std::vector<float> second = folder.Add("short.wav", tones::ToneOf('s', 0.25));
    AudioServer server(folder.Path());
    UseServer(server);
    SinkRecording sink(server, folder.Path() + "/sink.raw");

    struct Case {
        const char* Name;
        double Seconds;
        int Channels;
    };
    for (const Case& c : {Case {"long.wav", 4.0, 1}, Case {"streamed.wav", 23.0, 2}}) {
        SCOPED_TRACE(c.Name);
        const std::vector<float> first = folder.Add(c.Name, tones::ToneOf('l', c.Seconds), c.Channels);
        const std::size_t from = sink.Heard().size();
        ASSERT_EQ(PlaySoundA(c.Name, nullptr, SND_ASYNC | SND_FILENAME), 1);
        ASSERT_TRUE(PumpUntil([&] { return DiskAudio::Find(sink.Heard(), first, from).has_value(); }));
        ASSERT_EQ(PlaySoundA("short.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);

        // The server may have played a request's length more than it has told by the time it takes
        // the new sound (its request still on its way): then the first fades out from that much
        // before where it was heard, and only then does the cut step.
        std::vector<float> heard;
        std::optional<std::size_t> at;
        const std::size_t requests = std::size_t(tones::SampleRate) / 50;
        const std::size_t after = std::size_t(tones::SampleRate) * 3 / 10;
        EXPECT_TRUE(PumpUntil([&] {
            heard = sink.Heard();
            at = DiskAudio::FindCut(heard, first, second, from, requests);
            return at && heard.size() >= *at + second.size() + after;
        })) << "the second sound was not heard from its first frame, with the first fading out under it";
        ASSERT_TRUE(at);
        const bool fromWhereHeard = DiskAudio::FindCut(heard, first, second, from) == at;
        const std::size_t fade = CutFade::Frames(tones::SampleRate);
        const std::vector<float> rest(second.begin() + std::ptrdiff_t(fade), second.end());
        EXPECT_EQ(DiskAudio::HeardFrames(heard, *at + fade, rest), rest.size()) << "the second sound was broken up";
        EXPECT_TRUE(DiskAudio::Silent(heard, *at + second.size(), heard.size()))
            << "what the server held of the first sound was played after the second";
        const float own = std::max(DiskAudio::LargestStep(first), DiskAudio::LargestStep(second));
        if (fromWhereHeard) {
            EXPECT_LE(DiskAudio::LargestStep(heard, *at - 1, *at + fade + 1), own);
        }
        PlaySoundA(nullptr, nullptr, 0);
    }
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
