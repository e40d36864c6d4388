/*
 * Plays short and long tones through PlaySoundA and judges the output by what SDL's disk driver
 * wrote to a file. One test watches that file's size to see the device released, the other
 * searches its samples to see which of two overlapping plays was heard. Each makes its DiskAudio
 * before the first play.
 */
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "platform/win/SoundOutput.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

namespace {

off_t OutputSize()
{
    struct stat st {};
    stat(DiskAudio::File().c_str(), &st);
    return st.st_size;
}

}  // namespace

TEST(SoundOutput, LetsGoOfTheAudioDeviceAfterAFewIdleSeconds)
{
    SoundFolder folder;
    const auto sound = folder.Add("a.wav", tones::ToneOf('a', 0.05));
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeard(sound));

    // An open output writes silence on and on; a released one writes nothing.
    EXPECT_TRUE(PumpUntil([] {
        // The size is taken twice, 200 ms apart; equal sizes mean nothing was written in between.
        off_t before = OutputSize();
        PumpFor(200ms);
        return OutputSize() == before;
    }, SoundOutput::IdleRelease + 5s));
}

TEST(SoundOutput, ASoundPlayedBeforeThatOvertakesAFirstPlayIsTheOneHeard)
{
    SoundFolder folder;
    const auto before = folder.Add("a.wav", tones::ToneOf('a', 0.05));
    const auto slower = folder.Add("b.wav", tones::ToneOf('b', 30.0));  // decoded whole before it starts
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeard(before));
    // The search below starts here, or it would find the first play of 'a' again.
    const std::size_t from = output.Heard().size();

    // 'a' now starts from this thread, while the sound thread is still busy decoding 'b'.
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    // Gives the sound thread a moment to take up 'b' before 'a' is asked for.
    std::this_thread::sleep_for(2ms);
    ASSERT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    std::optional<std::size_t> at;
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<float> heard = output.Heard();
        at = DiskAudio::Find(heard, before, from);
        return at && DiskAudio::HeardFrames(heard, *at, before) == before.size();
    }));
    // Leaves time for a late 'b' to show up after 'a'.
    PumpFor(300ms);
    std::vector<float> heard = output.Heard();
    EXPECT_TRUE(DiskAudio::Silent(heard, *at + before.size(), heard.size())) << "the older sound started after the newer";
}
