// The folder's sounds decoded before their codes arrive, and again when a file appears or changes.

#include <filesystem>
#include <sys/stat.h>

#include <sndfile.h>

#include <gtest/gtest.h>

#include "app/SoundPreloader.h"
#include "audio/SoundLoader.h"
#include "audio/SoundOutput.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

namespace {

std::shared_ptr<const DecodedSound> Kept(const std::string& AName)
{
    struct stat status {};
    if (stat(AName.c_str(), &status) != 0)
        return nullptr;
    return SoundOutput::Instance().Cache().Find(SoundFileIdentity::Of(status));
}

bool LoaderDone()
{
    return PumpUntil([] { return SoundLoader::Instance().Idle(); });
}

}  // namespace

TEST(SoundPreloader, KeepsEveryCodesSoundDecodedAndFollowsTheFolder)
{
    // Also in a folder whose name is not UTF-8 (Latin-1, as older systems and memory sticks have).
    for (const char* place : {"", "sons-d\xe9part"}) {
        SCOPED_TRACE(*place ? "a folder whose name is not UTF-8" : "a folder named in ASCII");
        SoundFolder folder(place);
        for (const char* name : {"a.wav", "ab.wav", "7.wav", "B.wav", "za.wav", "Notes.wav"})
            folder.Add(name, tones::ToneOf('c', 0.1));
        SoundPreloader preloader;

        for (const char* name : {"a.wav", "ab.wav", "7.wav"})
            EXPECT_TRUE(PumpUntil([&] { return Kept(name) != nullptr; })) << name << " was not decoded";
        ASSERT_TRUE(LoaderDone());
        for (const char* name : {"B.wav", "za.wav", "Notes.wav"})
            EXPECT_FALSE(Kept(name)) << name << " is no sound code's, and was decoded";
        auto kept = Kept("a.wav");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->Channels, SoundOutput::OutputChannels) << "not in the output's format";
        EXPECT_EQ(kept->SampleRate, SoundOutput::OutputRate);

        // Dropped in while it runs, and rewritten in place.
        folder.Add("c.wav", tones::ToneOf('d', 0.1));
        EXPECT_TRUE(PumpUntil([] { return Kept("c.wav") != nullptr; })) << "a new file was not decoded";
        folder.Add("a.wav", tones::ToneOf('e', 0.2));
        EXPECT_TRUE(PumpUntil([] { return Kept("a.wav") != nullptr; })) << "a changed file was not decoded again";
    }
}

TEST(SoundPreloader, FollowsAFolderMadeAgainUnderItsNameAndKeepsOneThatIsOnlyRenamed)
{
    SoundFolder folder("quiz-sounds");
    folder.Add("a.wav", tones::ToneOf('a', 0.1));
    testing::internal::CaptureStderr();
    SoundPreloader preloader;
    ASSERT_TRUE(PumpUntil([] { return Kept("a.wav") != nullptr; }));

    // Renamed: played from still, and followed there.
    const std::filesystem::path renamed = folder.Path() + "-renamed";
    std::filesystem::rename(folder.Path(), renamed);
    tones::WriteWav((renamed / "b.wav").string(), tones::ToneOf('b', 0.1), SF_FORMAT_FLOAT, 1);
    EXPECT_TRUE(PumpUntil([] { return Kept("b.wav") != nullptr; })) << "a sound added to the renamed folder";

    // A new copy of the sounds dragged over the old: removed, and made again under its name.
    struct stat old {};
    ASSERT_EQ(stat("a.wav", &old), 0);
    std::filesystem::rename(renamed, folder.Path());
    std::filesystem::remove_all(folder.Path());
    std::filesystem::create_directory(folder.Path());
    tones::WriteWav(folder.Path() + "/c.wav", tones::ToneOf('c', 0.1), SF_FORMAT_FLOAT, 1);
    EXPECT_TRUE(PumpUntil([] { return Kept("c.wav") != nullptr; })) << "the new folder's sound was not decoded";
    EXPECT_TRUE(std::filesystem::exists("c.wav")) << "the new folder was not entered";
    // The old folder's sounds are let go: kept, they would take the room of the new one's.
    EXPECT_FALSE(SoundOutput::Instance().Cache().Find(SoundFileIdentity::Of(old))) << "the removed a.wav is still kept";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tavrino: the folder of sounds " + folder.Path()
                                                          + " was made anew; its sounds play from the new one\n"),
              std::string::npos);
}
