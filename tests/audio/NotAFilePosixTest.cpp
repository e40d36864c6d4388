// A FIFO under a sound's name: opening it to read would wait for a writer that never comes.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win/mmsystem.h"
#include "tests/support/SoundFolder.h"

TEST(BrokenSoundFiles, AFifoUnderASoundsNameIsRefusedWithoutWaiting)
{
    SoundFolder folder;
    ASSERT_EQ(mkfifo("b.wav", 0644), 0);  // nobody will ever write to it
    EXPECT_EQ(PlaySoundA("b.wav", nullptr, SND_ASYNC | SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA("b.wav", nullptr, SND_FILENAME), 0);
}
