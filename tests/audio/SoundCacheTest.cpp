/*
 * Checks which decoded sounds stay in memory and when a kept one must be passed over. The first
 * two tests play real files through PlaySoundA and look into the cache of the one shared
 * SoundOutput; the others fill a SoundCache of their own with silent sounds and made-up
 * identities, needing neither files nor output. The played names are relative, so a SoundFolder
 * must exist before the first play or lookup.
 */
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "audio/SoundCache.h"
#include "audio/SoundOutput.h"
#include "platform/win/mmsystem.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

namespace {

// A file that cannot be identified gives a default identity rather than an exception, so the test
// fails at its own check.
SoundFileIdentity IdentityOf(const std::string& APath)
{
    return SoundFileIdentity::Of(APath).value_or(SoundFileIdentity {});
}

// The size is in bytes of samples, rounded down to whole floats: 1024 gives 256 zeros.
std::shared_ptr<DecodedSound> SoundOfBytes(std::size_t ABytes, const SoundFileIdentity& AOrigin)
{
    auto sound = std::make_shared<DecodedSound>();
    sound->Origin = AOrigin;
    sound->Channels = 1;
    sound->SampleRate = 48'000;
    sound->Samples.resize(ABytes / sizeof(float));
    return sound;
}

}  // namespace

TEST(SoundCache, KeepsAPlayedSoundAndReadsAReplacedFileAfresh)
{
    SoundFolder folder;
    const auto first = folder.Add("b.wav", tones::ToneOf('b'));
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeard(first));
    EXPECT_TRUE(SoundOutput::Instance().Cache().Find(IdentityOf("b.wav")));

    // Replaced while the program runs, as a person dropping in a new b.wav does.
    const auto second = folder.Add("new.wav", tones::ToneOf('q'));
    // The name stays but now leads to another inode, so a cache going by name would play the old
    // tone.
    std::filesystem::rename("new.wav", "b.wav");
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    EXPECT_TRUE(output.WaitUntilHeard(second));

    // Rewritten in place: same inode, another size and time.
    const auto third = folder.Add("b.wav", tones::ToneOf('z', 0.3));
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    EXPECT_TRUE(output.WaitUntilHeard(third));

    // Rewritten in place with its size and modification time put back: only the change time tells.
    const SoundFileIdentity before = IdentityOf("b.wav");
    // Read before the rewrite, which sets a new time.
    const auto modified = std::filesystem::last_write_time("b.wav");
    const auto fourth = folder.Add("b.wav", tones::ToneOf('y', 0.3));
    std::filesystem::last_write_time("b.wav", modified);
    // Guards the premise: were the sizes different, size alone would tell the files apart and the
    // change time would go untested.
    ASSERT_EQ(IdentityOf("b.wav").Size, before.Size);
    ASSERT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    EXPECT_TRUE(output.WaitUntilHeard(fourth));
}

TEST(SoundCache, KeepsASoundCutShortTheFirstTimeAndOnePlayedThroughAsTheOutputTakesIt)
{
    SoundFolder folder;
    const auto cut = folder.Add("c.wav", tones::ToneOf('c', 2.0));
    const auto next = folder.Add("d.wav", tones::ToneOf('d', 0.05));
    DiskAudio output;
    ASSERT_EQ(PlaySoundA("c.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    // Waits for the start of the long tone only, since the next play has to cut it while it
    // sounds.
    ASSERT_TRUE(PumpUntil([&] { return DiskAudio::Find(output.Heard(), cut).has_value(); }));
    ASSERT_EQ(PlaySoundA("d.wav", nullptr, SND_ASYNC | SND_FILENAME), 1);
    ASSERT_TRUE(output.WaitUntilHeardCutting(cut, next));

    EXPECT_TRUE(SoundOutput::Instance().Cache().Find(IdentityOf("c.wav")));
    auto kept = SoundOutput::Instance().Cache().Find(IdentityOf("d.wav"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Channels, 2) << "kept as read from the file, to be converted again at every play";
    EXPECT_EQ(kept->SampleRate, SoundOutput::OutputRate);
}

TEST(SoundCache, HoldsSmallSoundsOnlyAndLetsTheLeastRecentlyPlayedGoFirst)
{
    SoundCache cache;
    // These identities differ by inode alone; the 100 is the file's size, unrelated to the bytes
    // of samples stored.
    auto file = [](std::uint64_t inode) { return SoundFileIdentity {1, inode, 100, {}}; };
    const std::size_t quarter = SoundCache::MaxTotalBytes / 4;

    // One sample more than the limit for a single sound.
    cache.Store(SoundOfBytes(SoundCache::MaxSoundBytes + 4, file(1)));
    EXPECT_FALSE(cache.Find(file(1))) << "a large sound was kept";

    for (std::uint64_t inode = 2; inode <= 5; ++inode)
        cache.Store(SoundOfBytes(std::min(quarter, SoundCache::MaxSoundBytes), file(inode)));
    // The lookup itself counts as a use, which leaves file 3 the oldest.
    EXPECT_TRUE(cache.Find(file(2)));  // played again: now the most recent
    for (std::uint64_t inode = 6; inode <= 12; ++inode)
        cache.Store(SoundOfBytes(std::min(quarter, SoundCache::MaxSoundBytes), file(inode)));
    EXPECT_FALSE(cache.Find(file(3)));
    EXPECT_TRUE(cache.Find(file(12)));

    // Same inode, other size: the whole identity has to match.
    SoundFileIdentity changed = file(12);
    changed.Size = 200;
    EXPECT_FALSE(cache.Find(changed)) << "a changed file was taken for the one kept";

    // A sound decoded ahead of need never pushes out one that was played.
    EXPECT_FALSE(cache.StoreIfRoom(SoundOfBytes(std::min(quarter, SoundCache::MaxSoundBytes), file(13))));
    EXPECT_FALSE(cache.Find(file(13)));
    EXPECT_TRUE(cache.Find(file(12)));
    EXPECT_TRUE(cache.StoreIfRoom(SoundOfBytes(1024, file(12))));  // in place of itself, smaller
}

TEST(SoundCache, LetsGoOfTheSoundsOfFilesNoLongerThereSoThatOthersCanBeDecodedAhead)
{
    SoundCache cache;
    auto file = [](std::uint64_t inode) { return SoundFileIdentity {1, inode, 100, {}}; };
    // Rounded down, so six never exceed the total and what is left is too small for a seventh: of
    // 100 bytes, six times 16 leaves 4.
    const std::size_t sixth = SoundCache::MaxTotalBytes / 6;
    for (std::uint64_t inode = 1; inode <= 6; ++inode)
        ASSERT_TRUE(cache.StoreIfRoom(SoundOfBytes(sixth, file(inode))));
    ASSERT_FALSE(cache.StoreIfRoom(SoundOfBytes(sixth, file(7)))) << "the cache is full";
    // Asked before a sound is decoded, so that one that would not be kept is not decoded at all.
    EXPECT_FALSE(cache.HasRoom(file(7), sixth));
    EXPECT_TRUE(cache.HasRoom(file(6), sixth)) << "a file kept may be kept again as it is now";

    // The folder replaced: its files are others now, the first one's alone as it was.
    SoundFileIdentity rewritten = file(2);
    rewritten.Size = 200;
    // File 1 matches and stays. File 2 is listed with size 200 but held with 100, so it goes, as
    // do 3 to 6, which are not listed. File 7 is listed but not held, and listing it stores
    // nothing. One sixth remains in use.
    cache.KeepOnly({file(1), rewritten, file(7)});
    EXPECT_TRUE(cache.Find(file(1)));
    for (std::uint64_t inode = 2; inode <= 6; ++inode)
        EXPECT_FALSE(cache.Find(file(inode))) << "the sound of file " << inode << ", gone, was kept";
    EXPECT_TRUE(cache.HasRoom(file(7), sixth));
    EXPECT_TRUE(cache.StoreIfRoom(SoundOfBytes(sixth, file(7)))) << "no room was made for the new folder's sounds";
}
