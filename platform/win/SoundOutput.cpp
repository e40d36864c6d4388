#include "platform/win/SoundOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr auto TopUpInterval = std::chrono::milliseconds(20);
constexpr int AheadMilliseconds = 100;  // converted ahead of the output while a sound plays
constexpr std::size_t PieceFrames = 1024;

}  // namespace

SoundOutput& SoundOutput::Instance()
{
    static SoundOutput output;
    return output;
}

SoundOutput::SoundOutput() : FThread([this] { Run(); }) {}

SoundOutput::~SoundOutput()
{
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
}

bool SoundOutput::Play(std::unique_ptr<SoundFile> ASound, bool AWait)
{
    Request request;
    request.File = std::move(ASound);
    return Submit(std::move(request), AWait);
}

bool SoundOutput::Play(std::shared_ptr<const DecodedSound> ASound, bool AWait)
{
    if (!AWait && StartPlayedBefore(ASound))
        return true;
    Request request;
    request.Decoded = std::move(ASound);
    return Submit(std::move(request), AWait);
}

// A sound kept in the output's format starts from here while the device is open: no thread has
// to wake before the output can take it at its next period.
bool SoundOutput::StartPlayedBefore(const std::shared_ptr<const DecodedSound>& ASound)
{
    Voice replaced {.Sound = ASound, .Ready = ASound->Samples.size()};
    {
        std::lock_guard lock(FMutex);
        if (!FDevice || !IsOutputFormat(*ASound) || SDL_GetAudioDeviceStatus(FDevice) != SDL_AUDIO_PLAYING)
            return false;
        DropPending();
        replaced.Generation = ++FGeneration;
        SDL_LockAudioDevice(FDevice);
        std::swap(FVoice, replaced);
        SDL_UnlockAudioDevice(FDevice);
    }
    FWake.notify_one();  // the sound thread follows it, to let the device go once it has ended
    return true;
}

bool SoundOutput::Submit(Request ARequest, bool AWait)
{
    std::future<bool> ended;
    if (AWait) {
        ARequest.Ended = std::make_shared<std::promise<bool>>();
        ended = ARequest.Ended->get_future();
    }
    {
        std::lock_guard lock(FMutex);
        DropPending();
        ARequest.Generation = ++FGeneration;
        FPending = std::move(ARequest);
    }
    FWake.notify_one();
    return AWait ? ended.get() : true;
}

void SoundOutput::DropPending()
{
    if (FPending && FPending->Ended)
        FPending->Ended->set_value(false);  // replaced before it started
    FPending.reset();
}

void SoundOutput::Run()
{
    std::unique_lock lock(FMutex);
    while (!FQuit) {
        if (FPending) {
            Request request = std::move(*FPending);
            FPending.reset();
            lock.unlock();
            Start(std::move(request));
            lock.lock();
            continue;
        }
        const std::uint64_t seen = FGeneration;
        lock.unlock();
        const bool playing = KeepPlaying();
        lock.lock();
        const auto woken = [&] { return FPending || FQuit || FGeneration != seen; };
        if (playing)
            FWake.wait_for(lock, TopUpInterval, woken);
        else if (!FDevice)
            FWake.wait(lock, woken);
        else if (!FWake.wait_for(lock, IdleRelease, woken))
            CloseDevice(lock);
    }
    Finish(false);
    CloseDevice(lock);
    lock.unlock();
    SDL_TLSCleanup();  // SDL keeps per-thread state for threads it did not start, too
}

void SoundOutput::Start(Request ARequest)
{
    // An output that has gone away (an unplugged headset, a sound server that stopped) is opened anew.
    if (FDevice && SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED) {
        Finish(true);
        std::unique_lock lock(FMutex);
        CloseDevice(lock);
    }
    Playing playing;
    playing.Generation = ARequest.Generation;
    playing.Ended = std::move(ARequest.Ended);
    Voice voice;
    voice.Generation = ARequest.Generation;
    bool ready = FDevice || OpenDevice();
    // A small file is decoded whole and kept at once, so that playing it again never reads it,
    // even when this time it is cut short.
    if (ready && ARequest.File && ARequest.File->DecodedBytes() <= SoundCache::MaxSoundBytes) {
        ARequest.Decoded = ARequest.File->DecodeAll();
        FCache.Store(ARequest.Decoded);
        ARequest.File.reset();
    }
    if (ready && ARequest.Decoded && IsOutputFormat(*ARequest.Decoded)) {
        voice.Sound = std::move(ARequest.Decoded);
        voice.Ready = voice.Sound->Samples.size();
        playing.Drained = true;
    } else if (ready && (ready = Prepare(playing, std::move(ARequest)))) {
        // The first piece is converted before the switch, so the new sound follows the old without a gap.
        ConvertPiece(playing);
        voice.Sound = playing.Converted;
        voice.Ready = playing.Converted ? playing.Converted->Samples.size() : 0;
        voice.Stream = playing.Converted ? nullptr : playing.Converter.get();
    }
    if (!ready || !SetVoice(std::move(voice))) {  // no output, or a newer sound came first
        if (playing.Ended)
            playing.Ended->set_value(false);
        return;
    }
    Finish(true);  // the sound it replaces was heard, cut short
    FPlaying = std::move(playing);
}

// A sound in memory is converted into memory too, and kept in the output's format once it is
// whole; a long sound, or one too long once converted, is taken by the output from the converter.
bool SoundOutput::Prepare(Playing& APlaying, Request ARequest)
{
    APlaying.File = std::move(ARequest.File);
    APlaying.Source = std::move(ARequest.Decoded);
    const int rate = APlaying.File ? APlaying.File->SampleRate() : APlaying.Source->SampleRate;
    APlaying.Converter.reset(SDL_NewAudioStream(AUDIO_F32SYS, Uint8(APlaying.Channels()), rate, FSpec.format,
                                                FSpec.channels, FSpec.freq));
    if (!APlaying.Converter)
        return false;
    if (!APlaying.Source)
        return true;
    // Reserved whole, so that the samples the output is reading never move.
    const std::size_t frames = APlaying.Source->Samples.size() / std::size_t(APlaying.Channels());
    const std::size_t samples = std::size_t(double(frames + 2 * PieceFrames) * FSpec.freq / rate) * std::size_t(FSpec.channels);
    if (samples * sizeof(float) > SoundCache::MaxSoundBytes)
        return true;
    APlaying.Converted = std::make_shared<DecodedSound>();
    APlaying.Converted->Channels = FSpec.channels;
    APlaying.Converted->SampleRate = FSpec.freq;
    APlaying.Converted->Origin = APlaying.Source->Origin;
    APlaying.Converted->Samples.reserve(samples);
    return true;
}

// False when a newer sound has been asked for meanwhile: the newest always wins.
bool SoundOutput::SetVoice(Voice AVoice)
{
    std::lock_guard lock(FMutex);
    if (AVoice.Generation != FGeneration)
        return false;
    SDL_LockAudioDevice(FDevice);
    std::swap(FVoice, AVoice);
    SDL_UnlockAudioDevice(FDevice);
    return true;
}

bool SoundOutput::KeepPlaying()
{
    if (!FDevice)
        return false;
    if (SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED) {
        Finish(true);  // the output has gone away: nothing more of this sound can be heard
        return false;
    }
    const std::size_t ahead = std::size_t(FSpec.freq) * std::size_t(FSpec.channels) * AheadMilliseconds / 1000;
    for (;;) {
        std::shared_ptr<const DecodedSound> heard;
        SDL_LockAudioDevice(FDevice);
        const bool replaced = FPlaying.Generation != 0 && FPlaying.Generation != FVoice.Generation;
        const bool converting = FPlaying.Generation != 0 && !replaced && !FPlaying.Drained;
        const std::size_t queued = QueuedSamples();
        if (!converting && queued == 0)
            heard = std::exchange(FVoice.Sound, nullptr);
        SDL_UnlockAudioDevice(FDevice);

        if (replaced) {
            Finish(true);  // by a sound played before, started by its caller
            continue;
        }
        if (!converting && queued == 0) {
            Finish(true);
            return false;
        }
        if (!converting || queued >= ahead)
            return true;
        ConvertPiece(FPlaying);
    }
}

// Puts the next piece of the sound into its converter, and what comes out where the output takes it.
void SoundOutput::ConvertPiece(Playing& APlaying)
{
    SDL_AudioStream* converter = APlaying.Converter.get();
    const std::size_t channels = std::size_t(APlaying.Channels());
    std::vector<float> read;
    const float* piece = nullptr;
    std::size_t frames = 0;
    if (APlaying.File) {
        read.resize(PieceFrames * channels);
        frames = APlaying.File->Read(read.data(), PieceFrames);
        piece = read.data();
    } else {
        frames = std::min(PieceFrames, APlaying.Source->Samples.size() / channels - APlaying.SourcePosition);
        piece = APlaying.Source->Samples.data() + APlaying.SourcePosition * channels;
        APlaying.SourcePosition += frames;
    }
    APlaying.Drained = frames == 0;

    // A long sound's converter is read by the output itself; a kept one's is this thread's alone.
    const bool shared = !APlaying.Converted;
    if (shared)
        SDL_LockAudioDevice(FDevice);
    if (frames > 0)
        SDL_AudioStreamPut(converter, piece, int(frames * channels * sizeof(float)));
    else
        SDL_AudioStreamFlush(converter);  // the converter's last samples
    if (shared) {
        SDL_UnlockAudioDevice(FDevice);
        return;
    }

    std::vector<float>& samples = APlaying.Converted->Samples;
    const std::size_t available = std::size_t(std::max(SDL_AudioStreamAvailable(converter), 0)) / sizeof(float);
    SDL_LockAudioDevice(FDevice);
    const std::size_t at = samples.size();
    samples.resize(at + available);
    SDL_AudioStreamGet(converter, samples.data() + at, int(available * sizeof(float)));
    if (FVoice.Sound == APlaying.Converted)
        FVoice.Ready = samples.size();
    SDL_UnlockAudioDevice(FDevice);
    if (APlaying.Drained)
        FCache.Store(APlaying.Converted);  // in place of the sound in its own format
}

// Under the device lock.
std::size_t SoundOutput::QueuedSamples() const
{
    if (FVoice.Sound)
        return FVoice.Ready - FVoice.Position;
    if (FVoice.Stream)
        return std::size_t(std::max(SDL_AudioStreamAvailable(FVoice.Stream), 0)) / sizeof(float);
    return 0;
}

void SoundOutput::Finish(bool APlayed)
{
    if (FPlaying.Converter && FDevice) {
        SDL_LockAudioDevice(FDevice);
        if (FVoice.Stream == FPlaying.Converter.get())
            FVoice.Stream = nullptr;
        SDL_UnlockAudioDevice(FDevice);
    }
    if (FPlaying.Ended)
        FPlaying.Ended->set_value(APlayed);
    FPlaying = {};
}

bool SoundOutput::IsOutputFormat(const DecodedSound& ASound) const
{
    return ASound.Channels == FSpec.channels && ASound.SampleRate == FSpec.freq;  // always float samples
}

bool SoundOutput::OpenDevice()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the program's own
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted {};
        wanted.freq = OutputRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = PeriodFrames;
        wanted.callback = FillOutput;
        wanted.userdata = this;
        SDL_AudioSpec obtained {};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
            nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device) {
            FReportedNoDevice = false;
            {
                std::lock_guard lock(FMutex);
                FDevice = device;
                FSpec = obtained;
            }
            SDL_PauseAudioDevice(device, 0);
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!FReportedNoDevice)
        std::fprintf(stderr, "tavrino: no audio output could be opened (%s); sounds stay silent until one can be\n",
                     SDL_GetError());
    FReportedNoDevice = true;
    return false;
}

// ALock holds FMutex: the device is taken out under it, so that no caller starts a sound on it as
// it closes, and let go of while it closes.
void SoundOutput::CloseDevice(std::unique_lock<std::mutex>& ALock)
{
    const SDL_AudioDeviceID device = std::exchange(FDevice, 0);
    if (!device)
        return;
    ALock.unlock();
    SDL_CloseAudioDevice(device);
    FVoice = {};
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ALock.lock();
}

void SDLCALL SoundOutput::FillOutput(void* AUser, Uint8* AStream, int ALength)
{
    auto* self = static_cast<SoundOutput*>(AUser);
    Voice& voice = self->FVoice;
    std::size_t got = 0;
    if (voice.Sound) {
        const std::size_t samples = std::min(std::size_t(ALength) / sizeof(float), voice.Ready - voice.Position);
        std::memcpy(AStream, voice.Sound->Samples.data() + voice.Position, samples * sizeof(float));
        voice.Position += samples;
        got = samples * sizeof(float);
    } else if (voice.Stream) {
        got = std::size_t(std::max(SDL_AudioStreamGet(voice.Stream, AStream, ALength), 0));
    }
    std::memset(AStream + got, self->FSpec.silence, std::size_t(ALength) - got);
}
