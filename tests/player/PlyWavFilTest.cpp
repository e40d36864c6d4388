// The player on the real audio output: SDL's disk driver keeps every sample it was sent.

#include <gtest/gtest.h>

#include "audio/CutFade.h"
#include "platform/win/mmsystem.h"
#include "player/Fclsplywavfil.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DialogWatcher.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

TEST(PlyFil, StartsTheSoundAndReturnsBeforeItEnds)
{
    SoundFolder folder;
    // A full second, long enough that a call which waited for the end would show in the output
    // below.
    const auto sound = folder.Add("a.wav", tones::ToneOf('a', 1.0));
    DiskAudio output;
    TclsPlyWavFil player;

    EXPECT_TRUE(player.PlyFil("a.wav", SND_ASYNC));
    std::vector<float> heard = output.Heard();
    auto at = DiskAudio::Find(heard, sound);
    // A sound not found yet counts as 0 frames heard, which passes too: the call may return before
    // the first sample is out.
    EXPECT_LT(at ? DiskAudio::HeardFrames(heard, *at, sound) : 0, sound.size());

    // Waiting for the whole sound shows that the early return did not cut it short.
    EXPECT_TRUE(output.WaitUntilHeard(sound));
}

TEST(PlyFil, AMissingFileIsToldAndNothingPlays)
{
    SoundFolder folder;
    DiskAudio output;
    DialogWatcher dialogs;
    TclsPlyWavFil player;

    EXPECT_FALSE(player.PlyFil("q.wav", SND_ASYNC));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string> {"File 'q.wav' not found"});
    // An asynchronous sound could still start after the call has returned, so the output is
    // watched for a while instead of being looked at once.
    EXPECT_TRUE(output.NothingHeardFor(200ms));
}

TEST(PlyFil, ANewerSoundCutsOffTheOlder)
{
    SoundFolder folder;
    const auto first = folder.Add("c.wav", tones::ToneOf('c', 1.0));
    const auto second = folder.Add("d.wav", tones::ToneOf('d'));
    DiskAudio output;
    TclsPlyWavFil player;

    ASSERT_TRUE(player.PlyFil("c.wav", SND_ASYNC));
    // The older sound must be well under way before the newer one starts, or there would be
    // nothing to cut. More than a tenth of it, 0.1 s of its 1 s, has to be in the output.
    ASSERT_TRUE(PumpUntil([&] {
        std::vector<float> heard = output.Heard();
        auto at = DiskAudio::Find(heard, first);
        return at && DiskAudio::HeardFrames(heard, *at, first) > first.size() / 10;
    }));
    ASSERT_TRUE(player.PlyFil("d.wav", SND_ASYNC));
    // Where the newer starts, the older fades out under its first few milliseconds, and is heard no more.
    ASSERT_TRUE(output.WaitUntilHeardCutting(first, second));

    std::vector<float> heard = output.Heard();
    std::size_t firstAt = *DiskAudio::Find(heard, first);
    std::size_t secondAt = *DiskAudio::FindCut(heard, first, second);
    // From the start of the older sound to the end of its fade must be shorter than the sound
    // itself; otherwise it could have played to its end with nothing cut off.
    EXPECT_LT(secondAt - firstAt + CutFade::Frames(tones::SampleRate), first.size());
    // Silence after the newer sound's end shows that the older one does not resume once the newer
    // is over.
    EXPECT_TRUE(DiskAudio::Silent(heard, secondAt + second.size(), heard.size()));
}

TEST(PlaySoundA, AFileThatIsNoSoundPlaysNothingAndFails)
{
    SoundFolder folder;
    folder.AddBytes("noise.wav", "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\xff garbage");
    folder.AddBytes("empty.wav", "");
    DiskAudio output;

    // Each call fails for a reason of its own: a damaged header, a file with no bytes, a folder,
    // and a name that is not there.
    EXPECT_EQ(PlaySoundA("noise.wav", nullptr, SND_ASYNC | SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA("empty.wav", nullptr, SND_ASYNC | SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA(".", nullptr, SND_ASYNC | SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA("missing.wav", nullptr, SND_ASYNC | SND_FILENAME), 0);
    TclsPlyWavFil player;
    EXPECT_TRUE(player.PlyFil("noise.wav", SND_ASYNC));  // it exists; that it does not play goes unseen
    // One wait covers all the calls above, since any of them would have left its samples in the
    // same output.
    EXPECT_TRUE(output.NothingHeardFor(200ms));
}

TEST(PlaySoundA, WithoutSndAsyncReturnsOnceTheSoundHasEnded)
{
    SoundFolder folder;
    const auto sound = folder.Add("e.wav", tones::ToneOf('e', 0.2));
    DiskAudio output;
    // 1 is success here, where the files that cannot be played give 0.
    EXPECT_EQ(PlaySoundA("e.wav", nullptr, SND_FILENAME), 1);
    // The result alone does not tell that the sound came out whole; the recorded samples do.
    EXPECT_TRUE(output.WaitUntilHeard(sound));
}
