#include "audio/SoundConversion.h"

#include <algorithm>
#include <cstdint>

SoundConversion::SoundConversion(std::unique_ptr<SoundFile> AFile, std::shared_ptr<const DecodedSound> ASource,
                                 int AChannels, int ARate)
    : FFile(std::move(AFile)), FSource(std::move(ASource)), FChannels(AChannels), FRate(ARate)
{
    // SDL maps the channels, at the sound's own rate; libsamplerate changes the rate. SDL's own
    // resampler (2.26) restarts its phase at every piece put to it, which buzzes at about 47 Hz
    // for a 44.1 kHz sound, folds back what lies above 24 kHz unfiltered, and keeps the last
    // 11 ms of a sound at its end.
    FConverter.reset(SDL_NewAudioStream(AUDIO_F32SYS, Uint8(SourceChannels()), SourceRate(), AUDIO_F32SYS,
                                        Uint8(FChannels), SourceRate()));
    if (FConverter && SourceRate() != FRate) {
        int error = 0;
        FResampler.reset(src_new(SRC_SINC_MEDIUM_QUALITY, FChannels, &error));
        if (!FResampler)
            FConverter.reset();
    }
}

void SoundConversion::Resample(const float* AIn, std::size_t AFrames, bool AEnd, std::vector<float>& AOut)
{
    const double ratio = double(FRate) / double(SourceRate());
    for (;;) {
        const std::size_t room = std::size_t(double(AFrames) * ratio) + 256;
        const std::size_t at = AOut.size();
        AOut.resize(at + room * std::size_t(FChannels));
        SRC_DATA data {};
        data.data_in = AIn;
        data.input_frames = long(AFrames);
        data.data_out = AOut.data() + at;
        data.output_frames = long(room);
        data.end_of_input = AEnd ? 1 : 0;
        data.src_ratio = ratio;
        if (src_process(FResampler.get(), &data) != 0) {
            AOut.resize(at);
            return;
        }
        AOut.resize(at + std::size_t(data.output_frames_gen) * std::size_t(FChannels));
        AIn += std::size_t(data.input_frames_used) * std::size_t(FChannels);
        AFrames -= std::size_t(data.input_frames_used);
        // Done once all is taken, and at the end once the filter has given up what it held.
        if ((AFrames == 0 && (!AEnd || data.output_frames_gen == 0))
            || (data.input_frames_used == 0 && data.output_frames_gen == 0))
            return;
    }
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
    std::vector<float>& mapped = FResampler ? FMapped : AOut;
    if (FResampler)
        FMapped.clear();
    const std::size_t at = mapped.size();
    mapped.resize(at + available);
    SDL_AudioStreamGet(FConverter.get(), mapped.data() + at, int(available * sizeof(float)));
    if (FResampler)
        Resample(FMapped.data(), FMapped.size() / std::size_t(FChannels), frames == 0, AOut);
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
