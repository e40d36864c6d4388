#include "audio/SoundFile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MaxChannels = 8;            // what the audio output converts from
// No real sound is slower than this; far below it, a few bytes of file would become hours of output.
constexpr int MinSampleRate = 1'000;
constexpr int MaxSampleRate = 768'000;

}  // namespace

std::unique_ptr<SoundFile> SoundFile::Open(const std::string& APath)
{
    SoundFileIdentity identity;
    const int fd = OpenRegularSoundFile(APath, identity);
    if (fd < 0)
        return nullptr;
    SF_INFO info {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        return nullptr;  // libsndfile has closed the descriptor
    if (info.channels < 1 || info.channels > MaxChannels || info.samplerate < MinSampleRate || info.samplerate > MaxSampleRate) {
        sf_close(file);
        return nullptr;
    }
    return std::unique_ptr<SoundFile>(new SoundFile(file, fd, info, identity));
}

SoundFile::~SoundFile()
{
    sf_close(FFile);
}

std::size_t SoundFile::Read(float* AOut, std::size_t AFrames)
{
    // What is read is what the file held when it was opened. Written over in place (cp over it
    // keeps the file), the rest would be the new bytes decoded by the old header: noise at full
    // scale, for as long as the old sound had to go. The sound ends there instead. A file moved
    // over it is another file, and this one plays on.
    if (!SoundFileUnchanged(FDescriptor, FIdentity))
        return 0;
    sf_count_t got = sf_readf_float(FFile, AOut, static_cast<sf_count_t>(AFrames));
    const std::size_t frames = got > 0 ? static_cast<std::size_t>(got) : 0;
    // A float file's samples come as they are, and can be what no output plays: past full scale
    // (an infinity among them), which every output clips, and not-a-number, which a sound server
    // plays as full scale below. They are clipped here, and a not-a-number is silence, before the
    // resampler can spread them.
    for (std::size_t i = 0; i < frames * std::size_t(FInfo.channels); ++i)
        AOut[i] = std::isnan(AOut[i]) ? 0.0f : std::clamp(AOut[i], -1.0f, 1.0f);
    return frames;
}

std::uint64_t SoundFile::DecodedBytes() const
{
    const auto frames = std::uint64_t(std::max<sf_count_t>(FInfo.frames, 0));
    const auto frameBytes = std::uint64_t(FInfo.channels) * sizeof(float);  // 1 to 8 channels: Open checks
    return frames > UINT64_MAX / frameBytes ? UINT64_MAX : frames * frameBytes;
}

std::shared_ptr<DecodedSound> SoundFile::DecodeAll(std::stop_token AStop)
{
    auto sound = std::make_shared<DecodedSound>();
    sound->Channels = Channels();
    sound->SampleRate = SampleRate();
    sound->Origin = FIdentity;
    constexpr std::size_t piece = 4096;
    for (;;) {
        if (AStop.stop_requested())
            return nullptr;
        const std::size_t at = sound->Samples.size();
        sound->Samples.resize(at + piece * std::size_t(Channels()));
        std::size_t frames = Read(sound->Samples.data() + at, piece);
        sound->Samples.resize(at + frames * std::size_t(Channels()));
        if (frames == 0)
            return sound;
    }
}
