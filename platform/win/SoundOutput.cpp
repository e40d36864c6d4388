#include "platform/win/SoundOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr auto TopUpInterval = std::chrono::milliseconds(20);
constexpr int AheadMilliseconds = 100;  // decoded ahead of the output while a sound plays
constexpr std::size_t DecodeFrames = 1024;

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
    Request request;
    request.Decoded = std::move(ASound);
    return Submit(std::move(request), AWait);
}

std::size_t SoundOutput::Request::Read(float* AOut, std::size_t AFrames)
{
    if (File)
        return File->Read(AOut, AFrames);
    const std::size_t channels = std::size_t(Decoded->Channels);
    const std::size_t frames = std::min(AFrames, Decoded->Samples.size() / channels - Position);
    std::copy_n(Decoded->Samples.data() + Position * channels, frames * channels, AOut);
    Position += frames;
    return frames;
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
        if (FPending && FPending->Ended)
            FPending->Ended->set_value(false);  // replaced before it started
        FPending = std::move(ARequest);
    }
    FWake.notify_one();
    return AWait ? ended.get() : true;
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
        } else if (!FCurrent.Empty()) {
            lock.unlock();
            bool ended = TopUp();
            if (ended)
                Finish(true);
            lock.lock();
            if (!ended)
                FWake.wait_for(lock, TopUpInterval, [this] { return FPending || FQuit; });
        } else if (FDevice) {
            if (!FWake.wait_for(lock, IdleRelease, [this] { return FPending || FQuit; }))
                CloseDevice();
        } else {
            FWake.wait(lock, [this] { return FPending || FQuit; });
        }
    }
    lock.unlock();
    Finish(false);
    CloseDevice();
    SDL_TLSCleanup();  // SDL keeps per-thread state for threads it did not start, too
}

void SoundOutput::Start(Request ARequest)
{
    if (ARequest.File && ARequest.File->DecodedBytes() <= SoundCache::MaxSoundBytes) {
        ARequest.Decoded = ARequest.File->DecodeAll();
        FCache.Store(ARequest.File->Identity(), ARequest.Decoded);
        ARequest.File.reset();
    }
    // An output that has gone away (an unplugged headset, a sound server that stopped) is opened anew.
    if (FDevice && SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED)
        CloseDevice();
    if (!FDevice && !OpenDevice()) {
        if (ARequest.Ended)
            ARequest.Ended->set_value(false);
        return;
    }
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(ARequest.Channels()), ARequest.SampleRate(),
                                                 FSpec.format, FSpec.channels, FSpec.freq);
    if (!stream) {
        if (ARequest.Ended)
            ARequest.Ended->set_value(false);
        return;
    }
    // The first piece is decoded before the switch, so the new sound follows the old without a gap.
    std::vector<float> samples(DecodeFrames * std::size_t(ARequest.Channels()));
    std::size_t frames = ARequest.Read(samples.data(), DecodeFrames);
    SDL_AudioStreamPut(stream, samples.data(), int(frames * std::size_t(ARequest.Channels()) * sizeof(float)));

    SDL_LockAudioDevice(FDevice);
    std::swap(FStream, stream);
    SDL_UnlockAudioDevice(FDevice);

    if (stream)
        SDL_FreeAudioStream(stream);
    Finish(true);  // the sound it replaces was heard, cut short
    FCurrent = std::move(ARequest);
    FDecoded = frames == 0;
    if (FDecoded) {
        SDL_LockAudioDevice(FDevice);
        SDL_AudioStreamFlush(FStream);
        SDL_UnlockAudioDevice(FDevice);
    }
}

bool SoundOutput::TopUp()
{
    if (SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED)
        return true;  // the output has gone away: nothing more of this sound can be heard
    const int channels = FCurrent.Channels();
    const int ahead = FSpec.freq * FSpec.channels * int(SDL_AUDIO_BITSIZE(FSpec.format) / 8) * AheadMilliseconds / 1000;
    std::vector<float> samples(DecodeFrames * std::size_t(channels));
    for (;;) {
        SDL_LockAudioDevice(FDevice);
        int queued = SDL_AudioStreamAvailable(FStream);
        SDL_UnlockAudioDevice(FDevice);
        if (FDecoded)
            return queued == 0;
        if (queued >= ahead)
            return false;
        std::size_t frames = FCurrent.Read(samples.data(), DecodeFrames);
        SDL_LockAudioDevice(FDevice);
        if (frames > 0)
            SDL_AudioStreamPut(FStream, samples.data(), int(frames * std::size_t(channels) * sizeof(float)));
        else
            SDL_AudioStreamFlush(FStream);  // the converter's last samples
        SDL_UnlockAudioDevice(FDevice);
        FDecoded = frames == 0;
    }
}

void SoundOutput::Finish(bool APlayed)
{
    if (FCurrent.Ended)
        FCurrent.Ended->set_value(APlayed);
    FCurrent = {};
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
        FDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &FSpec,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (FDevice) {
            FReportedNoDevice = false;
            SDL_PauseAudioDevice(FDevice, 0);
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

void SoundOutput::CloseDevice()
{
    if (!FDevice)
        return;
    SDL_CloseAudioDevice(FDevice);
    FDevice = 0;
    if (FStream)
        SDL_FreeAudioStream(FStream);
    FStream = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLCALL SoundOutput::FillOutput(void* AUser, Uint8* AStream, int ALength)
{
    auto* self = static_cast<SoundOutput*>(AUser);
    int got = self->FStream ? SDL_AudioStreamGet(self->FStream, AStream, ALength) : 0;
    if (got < 0)
        got = 0;
    std::memset(AStream + got, self->FSpec.silence, std::size_t(ALength - got));
}
