// A machine with no audio output at all: sounds fail, the program goes on.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "player/Fclsplywavfil.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/SoundFolder.h"

TEST(NoAudioOutput, SoundsFailQuietlyAndTheCallerGoesOn)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoundFolder folder;
    folder.Add("a.wav", tones::ToneOf('a', 0.1));

    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_FILENAME), 0);
    TclsPlyWavFil player;
    EXPECT_TRUE(player.PlyFil("a.wav", SND_ASYNC));
    EXPECT_TRUE(player.PlyFil("a.wav", SND_ASYNC));
    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_FILENAME), 0);
}

TEST(NoAudioOutput, TheAlsaLibrarysLinesAreFoldedIntoTheOneMessage)
{
    // ALSA with a default device on a card that is not there, as on a machine without sound.
    SoundFolder folder;
    folder.Add("a.wav", tones::ToneOf('a', 0.1));
    std::filesystem::create_directories("config/alsa");
    std::ofstream("config/alsa/asoundrc") << "pcm.!default { type hw; card 7 }\n";
    setenv("XDG_CONFIG_HOME", (folder.Path() + "/config").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_FILENAME), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
    EXPECT_EQ(said.rfind("tavrino: no audio output could be opened (", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}
