#include "audio/Playing.h"

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A long sound is converted this far ahead of the output: a converter held up by a busy machine
// for a whole second still leaves the output something to play.
constexpr auto StreamAhead = 2s;
// A sound heard for the first time starts once this much of it is converted: what a device may
// take of it at once at the switch (a sound server's stream is written over whole, 100 ms), and
// as much again, so that a sound thread that a busy machine holds up right after the switch is
// still ahead of the output. With only what the device takes, 7 ms were left beyond it: a sound
// thread held up longer than that broke the sound up a tenth of a second in.
constexpr auto StartAhead = 2 * AudioDevice::MostHeldAhead;

}  // namespace

Playing::Playing(SoundRequest ARequest, const AudioDevice* ADevice, SoundCache& ACache)
    : FGeneration(ARequest.Generation), FEnded(std::move(ARequest.Ended)), FCache(&ACache)
{
    if (!ADevice)
        return;
    FChannels = std::size_t(ADevice->Channels());
    FSamplesPerSecond = std::size_t(ADevice->Rate()) * FChannels;
    // Kept even when this time it is cut short.
    if (ARequest.File && ARequest.File->DecodedBytes() <= SoundCache::MaxSoundBytes) {
        ARequest.Decoded = ARequest.File->DecodeAll();
        ACache.Store(ARequest.Decoded);
        ARequest.File.reset();
    }
    if (ARequest.Decoded && IsOutputFormat(*ARequest.Decoded, *ADevice)) {
        FVoice = Voice::Whole(std::move(ARequest.Decoded));
        return;
    }
    FConversion = std::make_unique<SoundConversion>(std::move(ARequest.File), std::move(ARequest.Decoded),
                                                    ADevice->Channels(), ADevice->Rate());
    if (!FConversion->Valid()) {
        FConversion.reset();
        return;
    }
    // A sound in memory is converted into memory, to be kept whole; a long one, or one too long
    // once converted, goes through a window.
    const std::size_t samples = FConversion->ExpectedSamples();
    if (FConversion->Source() && samples * sizeof(float) <= SoundCache::MaxSoundBytes)
        FVoice = Voice::Keeping(ADevice->Channels(), ADevice->Rate(), FConversion->Source()->Origin, samples);
    else
        FVoice = Voice::Window(FSamplesPerSecond * StreamAhead / 1s,
                               FSamplesPerSecond * AudioDevice::MostHeldAhead / 1000ms);
}

void Playing::ConvertStart()
{
    const std::size_t start = FSamplesPerSecond * StartAhead / 1000ms;
    while (FConversion && FVoice->Queued() < start)
        ConvertPiece();
}

void Playing::ConvertAhead(const std::atomic<std::uint64_t>& ANewest)
{
    const std::size_t topUp = 4 * SoundConversion::PieceFrames * FChannels;
    while (FConversion && ANewest == FGeneration) {
        if (FVoice->Streams() && FVoice->Room() < topUp)
            return;
        ConvertPiece();
    }
}

void Playing::ConvertPiece()
{
    FConversion->Next(FPiece);
    FVoice->Write(FPiece.data(), FPiece.size());
    FPiece.clear();
    if (!FConversion->Drained())
        return;
    FConversion.reset();
    if (auto kept = FVoice->Kept())
        FCache->Store(std::move(kept));  // in place of the sound in its own format
}

void Playing::End(bool APlayed)
{
    if (FEnded)
        std::exchange(FEnded, nullptr)->set_value(APlayed);
}

bool Playing::IsOutputFormat(const DecodedSound& ASound, const AudioDevice& ADevice)
{
    return ASound.Channels == ADevice.Channels() && ASound.SampleRate == ADevice.Rate();  // always float samples
}
