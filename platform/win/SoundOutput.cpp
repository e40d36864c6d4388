#include "platform/win/SoundOutput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

#include <alsa/asoundlib.h>

using namespace std::chrono_literals;

namespace {

// A long sound is converted this far ahead of the output, and topped up this often: a converter
// held up by a busy machine for a whole second still leaves the output something to play.
constexpr auto StreamAhead = 2s;
constexpr auto TopUpInterval = 250ms;
// A sound heard for the first time starts once this much of it is converted.
constexpr auto StartAhead = 100ms;

// Real-time scheduling for the thread that feeds the output, which a short period needs on a busy
// machine. SDL asks RealtimeKit for it; where that is not running, the system may still allow it
// directly (to root, or within a user's rtprio limit). Raised priority (a negative nice value) is
// the next best.
bool RaiseThisThread()
{
    const int policy = sched_getscheduler(0);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
        return true;
    rlimit limit {};
    getrlimit(RLIMIT_RTPRIO, &limit);
    for (rlim_t priority : {rlim_t(10), std::min<rlim_t>(limit.rlim_cur, 10)}) {
        sched_param param {};
        param.sched_priority = int(priority);
        if (priority > 0 && sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
            return true;
    }
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))) < 0;
}

// The ALSA library writes each step of a failed open to standard error, eight lines for a
// missing card. Its last word is kept instead, for the one message that says there is no output.
std::mutex AlsaSaidMutex;
std::string AlsaSaid;

void KeepAlsaError(const char*, int, const char*, int, const char* AFormat, ...)
{
    char said[256];
    va_list arguments;
    va_start(arguments, AFormat);
    std::vsnprintf(said, sizeof said, AFormat, arguments);
    va_end(arguments);
    std::lock_guard lock(AlsaSaidMutex);
    AlsaSaid = said;
}

}  // namespace

int SoundOutput::PeriodFrames(const char* ADriver)
{
    return ADriver && std::string(ADriver) == "alsa" ? DevicePeriodFrames : ServerPeriodFrames;
}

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

void SoundOutput::OutputFormat(int& AChannels, int& ARate)
{
    std::lock_guard lock(FMutex);
    AChannels = FDevice ? FSpec.channels : OutputChannels;
    ARate = FDevice ? FSpec.freq : OutputRate;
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

// Under FMutex.
void SoundOutput::DropPending()
{
    if (FPending && FPending->Ended)
        FPending->Ended->set_value(false);  // replaced, or the output closing, before it started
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
        const auto next = KeepPlaying();
        lock.lock();
        const auto woken = [&] { return FPending || FQuit || FGeneration != seen; };
        if (next > 0ms)
            FWake.wait_for(lock, next, woken);
        else if (!FDevice)
            FWake.wait(lock, woken);
        else if (!FWake.wait_for(lock, IdleRelease, woken))
            CloseDevice(lock);
    }
    DropPending();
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
    } else if (ready) {
        playing.Conversion = std::make_unique<SoundConversion>(std::move(ARequest.File), std::move(ARequest.Decoded),
                                                              FSpec.channels, FSpec.freq);
        ready = playing.Conversion->Valid();
    }
    if (ready && playing.Conversion) {
        // A sound in memory is converted into memory, to be kept whole; a long one, or one too
        // long once converted, goes through a ring.
        const std::size_t samples = playing.Conversion->ExpectedSamples();
        if (playing.Conversion->Source() && samples * sizeof(float) <= SoundCache::MaxSoundBytes) {
            playing.Converted = std::make_shared<DecodedSound>();
            playing.Converted->Channels = FSpec.channels;
            playing.Converted->SampleRate = FSpec.freq;
            playing.Converted->Origin = playing.Conversion->Source()->Origin;
            playing.Converted->Samples.resize(samples);  // never moved while the output reads it
            playing.ConvertedSamples = std::make_unique<std::atomic<std::size_t>>(0);
            voice.Sound = playing.Converted;
            voice.Converting = playing.ConvertedSamples.get();
        } else {
            const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(StreamAhead).count();
            playing.Ring = std::make_unique<SampleRing>(std::size_t(FSpec.freq) * FSpec.channels * ahead / 1000);
            voice.Ring = playing.Ring.get();
        }
        // A start is converted before the switch, so the new sound follows the old without a gap
        // even when a busy machine holds this thread up for a while after it.
        const std::size_t start = std::size_t(FSpec.freq) * FSpec.channels * StartAhead / 1000ms;
        do
            ConvertPiece(playing);
        while (playing.Conversion && ConvertedAhead(playing) < start);
    }
    if (!ready || !SetVoice(std::move(voice))) {  // no output, or a newer sound came first
        if (playing.Ended)
            playing.Ended->set_value(false);
        return;
    }
    Finish(true);  // the sound it replaces was heard, cut short
    FPlaying = std::move(playing);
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

std::chrono::milliseconds SoundOutput::KeepPlaying()
{
    if (!FDevice)
        return 0ms;
    ReportPriority();
    if (SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED) {
        Finish(true);  // the output has gone away: nothing more of this sound can be heard
        return 0ms;
    }
    ConvertAhead();
    // While there is more to convert, the output is not looked at: no lock it could wait on.
    if (FPlaying.Conversion && FPlaying.Generation == FGeneration)
        return TopUpInterval;
    std::shared_ptr<const DecodedSound> heard;  // let go of outside the lock
    SDL_LockAudioDevice(FDevice);
    const bool replaced = FPlaying.Generation != 0 && FPlaying.Generation != FVoice.Generation;
    const std::size_t queued = replaced ? 0 : QueuedSamples();
    const bool converting = !replaced && FPlaying.Conversion;
    if (!converting && queued == 0 && !replaced)
        heard = std::exchange(FVoice.Sound, nullptr);
    SDL_UnlockAudioDevice(FDevice);

    if (replaced) {  // by a sound played before, started by its caller
        Finish(true);
        return KeepPlaying();
    }
    if (converting)
        return TopUpInterval;
    if (queued == 0) {
        Finish(true);
        return 0ms;
    }
    // All of it is with the output: look again once it should have ended.
    const auto left = std::chrono::milliseconds(queued * 1000 / (std::size_t(FSpec.freq) * FSpec.channels));
    return left + 5ms;
}

// A kept sound is converted whole, as fast as it goes; a long one until its ring is full. A newer
// request stops it at once.
void SoundOutput::ConvertAhead()
{
    while (FPlaying.Conversion && FGeneration == FPlaying.Generation) {
        if (FPlaying.Ring && FPlaying.Ring->Room() < 4 * SoundConversion::PieceFrames * std::size_t(FSpec.channels))
            return;
        ConvertPiece(FPlaying);
    }
}

std::size_t SoundOutput::ConvertedAhead(const Playing& APlaying)
{
    return APlaying.Ring ? APlaying.Ring->Queued() : APlaying.ConvertedSamples->load(std::memory_order_relaxed);
}

// The next piece, where the output takes it from without a lock.
void SoundOutput::ConvertPiece(Playing& APlaying)
{
    APlaying.Conversion->Next(FPiece);
    if (APlaying.Ring) {
        APlaying.Ring->Write(FPiece.data(), FPiece.size());
    } else {
        std::vector<float>& room = APlaying.Converted->Samples;
        const std::size_t at = APlaying.ConvertedSamples->load(std::memory_order_relaxed);
        const std::size_t n = std::min(FPiece.size(), room.size() - at);
        std::copy_n(FPiece.begin(), n, room.begin() + std::ptrdiff_t(at));
        APlaying.ConvertedSamples->store(at + n, std::memory_order_release);
    }
    FPiece.clear();
    if (!APlaying.Conversion->Drained())
        return;
    APlaying.Conversion.reset();
    if (!APlaying.Converted)
        return;
    // Whole: the room left over goes, and the output plays it as any kept sound.
    const std::size_t samples = APlaying.ConvertedSamples->load(std::memory_order_relaxed);
    if (FDevice)
        SDL_LockAudioDevice(FDevice);
    APlaying.Converted->Samples.resize(samples);
    if (FVoice.Converting == APlaying.ConvertedSamples.get()) {
        FVoice.Converting = nullptr;
        FVoice.Ready = samples;
    }
    if (FDevice)
        SDL_UnlockAudioDevice(FDevice);
    FCache.Store(APlaying.Converted);  // in place of the sound in its own format
}

// Under the device lock.
std::size_t SoundOutput::QueuedSamples() const
{
    if (FVoice.Converting)
        return FVoice.Converting->load(std::memory_order_acquire) - FVoice.Position;
    if (FVoice.Sound)
        return FVoice.Ready - FVoice.Position;
    if (FVoice.Ring)
        return FVoice.Ring->Queued();
    return 0;
}

void SoundOutput::Finish(bool APlayed)
{
    if ((FPlaying.Ring || FPlaying.ConvertedSamples) && FDevice) {
        SDL_LockAudioDevice(FDevice);
        if (FVoice.Ring == FPlaying.Ring.get())
            FVoice.Ring = nullptr;
        if (FVoice.Converting == FPlaying.ConvertedSamples.get()) {
            FVoice.Converting = nullptr;
            FVoice.Sound = nullptr;  // its samples go with it
        }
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
    // A short period needs a thread that is not kept waiting: SDL asks for real-time scheduling
    // for the thread that feeds the output, directly or through RealtimeKit.
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tavrino");  // as the desktop's mixer shows it
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Sounds");
    snd_lib_error_set_handler(KeepAlsaError);  // the library SDL loads is this one
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted {};
        wanted.freq = OutputRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = OutputChannels;
        wanted.samples = Uint16(PeriodFrames(SDL_GetCurrentAudioDriver()));
        wanted.callback = FillOutput;
        wanted.userdata = this;
        SDL_AudioSpec obtained {};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
            nullptr, 0, &wanted, &obtained,
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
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
    if (!FReportedNoDevice) {
        std::string why = SDL_GetError();
        std::lock_guard lock(AlsaSaidMutex);
        if (!AlsaSaid.empty())
            why += "; ALSA: " + AlsaSaid;
        std::fprintf(stderr, "tavrino: no audio output could be opened (%s); sounds stay silent until one can be\n",
                     why.c_str());
    }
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

void SoundOutput::ReportPriority()
{
    Priority refused = Priority::Refused;
    if (FPriority.compare_exchange_strong(refused, Priority::Reported))
        std::fprintf(stderr,
                     "tavrino: the audio output runs at normal priority (real-time scheduling was refused); on a "
                     "busy machine a sound may break up. Run RealtimeKit (rtkit), or allow your user a real-time "
                     "priority (rtprio in /etc/security/limits.conf)\n");
}

void SDLCALL SoundOutput::FillOutput(void* AUser, Uint8* AStream, int ALength)
{
    auto* self = static_cast<SoundOutput*>(AUser);
    // SDL starts a thread of its own each time the device opens.
    thread_local bool raised = false;
    if (!raised) {
        raised = true;
        if (!RaiseThisThread() && self->FPriority == Priority::Unknown)
            self->FPriority = Priority::Refused;
    }
    Voice& voice = self->FVoice;
    const std::size_t wanted = std::size_t(ALength) / sizeof(float);
    auto* out = reinterpret_cast<float*>(AStream);
    std::size_t got = 0;
    if (voice.Sound) {
        const std::size_t ready = voice.Converting ? voice.Converting->load(std::memory_order_acquire) : voice.Ready;
        got = std::min(wanted, ready - voice.Position);
        std::memcpy(out, voice.Sound->Samples.data() + voice.Position, got * sizeof(float));
        voice.Position += got;
    } else if (voice.Ring) {
        got = voice.Ring->Read(out, wanted);
            }
    std::memset(AStream + got * sizeof(float), self->FSpec.silence, std::size_t(ALength) - got * sizeof(float));
}
