// A sound too long to keep in memory is taken for one, on a 32-bit machine as on a 64-bit one,
// where its decoded size does not fit in a size_t.

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/SoundFile.h"
#include "tests/support/SoundFolder.h"

namespace {

// A 16-bit mono WAV header for ADataBytes of samples; the samples themselves are a hole in the
// file, so a 2 GB sound costs nothing on disk.
std::string WavHeader(std::uint32_t ADataBytes)
{
    std::string header;
    auto put = [&](std::uint32_t AValue, int ABytes) {
        for (int i = 0; i < ABytes; ++i)
            header += char((AValue >> (8 * i)) & 0xff);
    };
    header += "RIFF";
    put(36 + ADataBytes, 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);          // PCM
    put(1, 2);          // mono
    put(48000, 4);
    put(48000 * 2, 4);  // bytes a second
    put(2, 2);          // bytes a frame
    put(16, 2);
    header += "data";
    put(ADataBytes, 4);
    return header;
}

}  // namespace

TEST(LongSound, ItsDecodedSizeIsToldInFullWhereASizeTWouldWrapRound)
{
    SoundFolder folder;
    // 2^30 + 1 frames, 4 bytes each decoded: 4 GiB and 4 bytes, which a 32-bit size_t holds as 4.
    constexpr std::uint32_t dataBytes = (1u << 31) + 2;
    folder.AddBytes("long.wav", WavHeader(dataBytes));
    const std::string path = folder.Path() + "/long.wav";
    const int file = open(path.c_str(), O_WRONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, off_t(44) + dataBytes), 0);
    close(file);

    auto sound = SoundFile::Open(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->DecodedBytes(), ((std::uint64_t(1) << 30) + 1) * sizeof(float));
    EXPECT_GT(sound->DecodedBytes(), SoundCache::MaxSoundBytes) << "a 12-hour sound would be decoded whole into memory";
}
