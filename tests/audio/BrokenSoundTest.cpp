// Sound files that are broken in the ways files are: each is refused, or plays what it holds and
// no more; none crashes, hangs or reads past its end. What no output can play (a float file's
// not-a-number, its infinities, what lies past full scale) is heard as silence or as full scale.

#include <filesystem>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/SoundFile.h"
#include "platform/win/mmsystem.h"
#include "tests/support/SoundFolder.h"

namespace {

constexpr long Refused = -1;

// What each file of the corpus must give: refused, or the frames it really holds.
const std::map<std::string, long> Expected = {
    {"data-size-4gb.wav", 200},  // the header claims 4 GB; 200 frames are there
    {"riff-size-lies.wav", 200},
    {"empty.wav", Refused},
    {"extensible-cut-short.wav", Refused},
    {"fmt-size-lies.wav", Refused},
    {"many-channels.wav", Refused},
    {"no-data-chunk.wav", Refused},
    {"riff-only.wav", Refused},
    {"sample-rate-zero.wav", Refused},
    {"text.wav", Refused},
    {"truncated-header.wav", Refused},
    {"unknown-format-tag.wav", Refused},
    {"zero-bits.wav", Refused},
    {"zero-channels.wav", Refused},
};

}  // namespace

TEST(BrokenSoundFiles, AreRefusedOrPlayNoMoreThanTheyHold)
{
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TAVRINO_WAV_CORPUS)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(Expected.contains(name)) << "say what this corpus file must give";
        ++seen;
        auto sound = SoundFile::Open(entry.path().string());
        if (Expected.at(name) == Refused) {
            EXPECT_FALSE(sound);
            EXPECT_EQ(PlaySoundA(entry.path().string().c_str(), nullptr, SND_ASYNC | SND_FILENAME), 0);
        } else {
            ASSERT_TRUE(sound);
            EXPECT_EQ(long(sound->DecodeAll()->Samples.size()), Expected.at(name));
        }
    }
    EXPECT_EQ(seen, Expected.size());
}

TEST(BrokenSoundFiles, ADirectoryUnderASoundsNameIsRefused)
{
    SoundFolder folder;
    std::filesystem::create_directory("a.wav");
    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_ASYNC | SND_FILENAME), 0);
    EXPECT_EQ(PlaySoundA("a.wav", nullptr, SND_FILENAME), 0);
}

TEST(BrokenSoundFiles, WhatAFloatFileHoldsPastFullScaleIsFullScaleAndNotANumberIsSilence)
{
    SoundFolder folder;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> held {0.25f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -4.0f, 1.5f, -0.5f};
    const std::vector<float> heard {0.25f, 0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -0.5f};
    SF_INFO info {};
    info.samplerate = 48'000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open("f.wav", SFM_WRITE, &info);
    ASSERT_TRUE(out);
    ASSERT_EQ(sf_writef_float(out, held.data(), sf_count_t(held.size())), sf_count_t(held.size()));
    sf_close(out);

    auto sound = SoundFile::Open("f.wav");
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->DecodeAll()->Samples, heard);
}
