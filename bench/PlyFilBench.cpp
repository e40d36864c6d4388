// How long PlyFil holds the window thread, for a small and a very large sound file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include "platform/vcl/Forms.h"
#include "platform/win/mmsystem.h"
#include "player/Fclsplywavfil.h"
#include "scripts/tones/ToneFile.h"

namespace {

// A 16-bit mono WAV file of ABytes of samples, written as a header and a hole.
void WriteSilentWav(const std::string& APath, uint32_t ABytes)
{
    auto le32 = [](uint32_t v) { return std::string {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string {char(v), char(v >> 8)}; };
    // The header is 44 bytes and the RIFF size leaves out the first 8, hence 36. The 96000 is
    // bytes a second: 48000 frames of one 2-byte sample.
    std::string header = "RIFF" + le32(36 + ABytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(48000)
                       + le32(96000) + le16(2) + le16(16) + "data" + le32(ABytes);
    // The temporary stream closes at the end of this statement, so the header is in the file
    // before the resize lengthens it with zeros, which play as silence.
    std::ofstream(APath, std::ios::binary) << header;
    std::filesystem::resize_file(APath, header.size() + ABytes);
}

void PlyFilHoldsTheWindowThread(benchmark::State& AState, const char* AName, bool AFirstPlay)
{
    TclsPlyWavFil player;
    for (auto _ : AState) {
        if (AFirstPlay) {
            // Setting the file's times is kept out of the figure, which is meant for the PlyFil
            // call alone.
            AState.PauseTiming();
            utimensat(AT_FDCWD, AName, nullptr, 0);  // changed since: read afresh
            AState.ResumeTiming();
        }
        benchmark::DoNotOptimize(player.PlyFil(AName, SND_ASYNC));
    }
}

}  // namespace

BENCHMARK_CAPTURE(PlyFilHoldsTheWindowThread, small_10KB_played_before, "small.wav", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlyFilHoldsTheWindowThread, small_10KB_first_play, "small.wav", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PlyFilHoldsTheWindowThread, large_500MB, "large.wav", false)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The last argument, 0, keeps a value already in the environment, so a run can choose other
    // drivers. Set before TApplication is made, as Qt picks its platform then.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char pattern[] = "/tmp/tavrino-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::current_path(folder);
    tones::WriteWav("small.wav", tones::Sine(440, 0.1), SF_FORMAT_PCM_16);  // 9.6 KB of samples
    // 524,288,000 bytes at 96,000 a second, about 91 minutes of silence.
    WriteSilentWav("large.wav", 500u << 20);

    TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Steps out first, so that the process is not left in a folder that no longer exists.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
