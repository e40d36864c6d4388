#include <sys/stat.h>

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
        off_t before = OutputSize();
        PumpFor(200ms);
        return OutputSize() == before;
    }, SoundOutput::IdleRelease + 5s));
}
