// A machine with no audio output at all: sounds fail, the program goes on.

#include <cstdlib>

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
