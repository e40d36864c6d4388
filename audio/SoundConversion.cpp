#include "audio/SoundConversion.h"

#include <algorithm>
#include <cstdint>

SoundConversion::SoundConversion(std::unique_ptr<SoundFile> AFile, std::shared_ptr<const DecodedSound> ASource,
                                 int AChannels, int ARate)
    : FFile(std::move(AFile)), FSource(std::move(ASource)), FChannels(AChannels), FRate(ARate)
{
    FConverter.reset(SDL_NewAudioStream(AUDIO_F32SYS, Uint8(SourceChannels()), SourceRate(), AUDIO_F32SYS,
                                        Uint8(FChannels), FRate));
}

std::size_t SoundConversion::SourceFrames() const
{
    if (!FFile)
        return FSource->Samples.size() / std::size_t(FSource->Channels);
    const std::uint64_t frames = FFile->DecodedBytes() / sizeof(float) / std::uint64_t(FFile->Channels());
    return std::size_t(std::min<std::uint64_t>(frames, SIZE_MAX));  // as far as a 32-bit size_t counts
}

std::size_t SoundConversion::ExpectedSamples() const
{
    // A little more than the ratio says: the resampler's own lead-in and tail.
    const double frames = double(SourceFrames() + 64) * FRate / SourceRate() + 2 * double(PieceFrames);
    return std::size_t(frames) * std::size_t(FChannels);
}

void SoundConversion::Next(std::vector<float>& AOut)
{
    if (FDrained)
        return;
    const std::size_t channels = std::size_t(SourceChannels());
    const std::size_t wanted = std::max<std::size_t>(1, PieceFrames * std::size_t(SourceRate()) / std::size_t(FRate));
    const float* piece = nullptr;
    std::size_t frames = 0;
    if (FFile) {
        FRead.resize(wanted * channels);
        frames = FFile->Read(FRead.data(), wanted);
        piece = FRead.data();
    } else {
        frames = std::min(wanted, SourceFrames() - FSourcePosition);
        piece = FSource->Samples.data() + FSourcePosition * channels;
        FSourcePosition += frames;
    }
    if (frames > 0)
        SDL_AudioStreamPut(FConverter.get(), piece, int(frames * channels * sizeof(float)));
    else
        SDL_AudioStreamFlush(FConverter.get());  // the converter's last samples
    const std::size_t available = std::size_t(std::max(SDL_AudioStreamAvailable(FConverter.get()), 0)) / sizeof(float);
    const std::size_t at = AOut.size();
    AOut.resize(at + available);
    SDL_AudioStreamGet(FConverter.get(), AOut.data() + at, int(available * sizeof(float)));
    FDrained = frames == 0;
}

std::shared_ptr<DecodedSound> SoundConversion::Whole(std::shared_ptr<const DecodedSound> ASound, int AChannels,
                                                     int ARate, std::stop_token AStop)
{
    auto converted = std::make_shared<DecodedSound>();
    converted->Channels = AChannels;
    converted->SampleRate = ARate;
    converted->Origin = ASound->Origin;
    SoundConversion conversion(nullptr, std::move(ASound), AChannels, ARate);
    if (!conversion.Valid())
        return nullptr;
    converted->Samples.reserve(conversion.ExpectedSamples());
    while (!conversion.Drained()) {
        if (AStop.stop_requested())
            return nullptr;
        conversion.Next(converted->Samples);
    }
    return converted;
}
