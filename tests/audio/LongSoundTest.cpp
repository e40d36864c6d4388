// A sound too long to keep in memory is taken for one, on a 32-bit machine as on a 64-bit one,
// where its decoded size does not fit in a size_t; streamed from its file, it ends where the file
// is written over, never playing the new bytes as the old sound.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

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
    std::filesystem::resize_file(path, std::uintmax_t(44) + dataBytes);  // sparse where the system allows

    auto sound = SoundFile::Open(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->DecodedBytes(), ((std::uint64_t(1) << 30) + 1) * sizeof(float));
    EXPECT_GT(sound->DecodedBytes(), SoundCache::MaxSoundBytes) << "a 12-hour sound would be decoded whole into memory";
}

TEST(LongSound, ItEndsWhereItsFileIsWrittenOverInPlaceAndPlaysOnWhereAnotherIsMovedOverIt)
{
    SoundFolder folder;
    const std::string samples(48'000 * 2, '\x10');  // a second of a steady level
    folder.AddBytes("a.wav", WavHeader(std::uint32_t(samples.size())) + samples);
    folder.AddBytes("b.wav", WavHeader(std::uint32_t(samples.size())) + samples);
    const std::string a = folder.Path() + "/a.wav", b = folder.Path() + "/b.wav";
    auto writtenOver = SoundFile::Open(a);
    auto movedOver = SoundFile::Open(b);
    ASSERT_TRUE(writtenOver && movedOver);
    std::vector<float> frames(4800);
    ASSERT_EQ(writtenOver->Read(frames.data(), 4800), 4800u);
    ASSERT_EQ(movedOver->Read(frames.data(), 4800), 4800u);

    // cp of a float file over the one playing: the same file, other bytes, read by the old header.
    const std::string noise(48'000 * 4, '\x7f');
    {
        std::ofstream file(a, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.write(noise.data(), std::streamsize(noise.size())));
    }
    EXPECT_EQ(writtenOver->Read(frames.data(), 4800), 0u) << "the new bytes were played as the old sound";

    folder.AddBytes("c.wav", noise);
    std::error_code refused;
    std::filesystem::rename(folder.Path() + "/c.wav", b, refused);
    if (refused == std::errc::permission_denied)
        GTEST_SKIP() << "this system lets no file be moved over one that is open (Windows' own way)";
    ASSERT_FALSE(refused) << refused.message();
    EXPECT_EQ(movedOver->Read(frames.data(), 4800), 4800u) << "the sound moved over stopped the one playing";
}
