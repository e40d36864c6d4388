#include "audio/SoundOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <SDL.h>

using namespace std::chrono_literals;

namespace {

// A long sound is converted this far ahead of the output, and topped up this often: a converter
// held up by a busy machine for a whole second still leaves the output something to play.
constexpr auto StreamAhead = 2s;
constexpr auto TopUpInterval = 250ms;
// A sound heard for the first time starts once this much of it is converted: as much as the
// output may hold ahead, so a device that fills again from the start of a new sound finds it there.
constexpr auto StartAhead = AudioDevice::MostHeldAhead;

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

void SoundOutput::OutputFormat(int& AChannels, int& ARate)
{
    std::lock_guard lock(FMutex);
    AChannels = FDevice ? FDevice->Channels() : OutputChannels;
    ARate = FDevice ? FDevice->Rate() : OutputRate;
}

// A sound kept in the output's format starts from here while the device is open: no thread has
// to wake before the output can take it at its next period.
bool SoundOutput::StartPlayedBefore(const std::shared_ptr<const DecodedSound>& ASound)
{
    Voice replaced {.Sound = ASound, .Ready = ASound->Samples.size()};
    {
        std::lock_guard lock(FMutex);
        if (!FDevice || !IsOutputFormat(*ASound) || FDevice->Gone())
            return false;
        DropPending();
        replaced.Generation = ++FGeneration;
        SwitchVoice(replaced);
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
        else if (!FDevice || FDeviceIdle)
            FWake.wait(lock, woken);
        else if (!FWake.wait_for(lock, IdleRelease, woken))
            IdleDevice(lock);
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
    if (FDevice && FDevice->Gone()) {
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
                                                              FDevice->Channels(), FDevice->Rate());
        ready = playing.Conversion->Valid();
    }
    if (ready && playing.Conversion) {
        // A sound in memory is converted into memory, to be kept whole; a long one, or one too
        // long once converted, goes through a ring.
        const std::size_t samples = playing.Conversion->ExpectedSamples();
        if (playing.Conversion->Source() && samples * sizeof(float) <= SoundCache::MaxSoundBytes) {
            playing.Converted = std::make_shared<DecodedSound>();
            playing.Converted->Channels = FDevice->Channels();
            playing.Converted->SampleRate = FDevice->Rate();
            playing.Converted->Origin = playing.Conversion->Source()->Origin;
            playing.Converted->Samples.resize(samples);  // never moved while the output reads it
            playing.ConvertedSamples = std::make_unique<std::atomic<std::size_t>>(0);
            voice.Sound = playing.Converted;
            voice.Converting = playing.ConvertedSamples.get();
        } else {
            const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(StreamAhead).count();
            playing.Ring = std::make_unique<SampleRing>(SamplesPerSecond() * ahead / 1000);
            voice.Ring = playing.Ring.get();
        }
        // A start is converted before the switch, so the new sound follows the old without a gap
        // even when a busy machine holds this thread up for a while after it.
        const std::size_t start = SamplesPerSecond() * StartAhead / 1000ms;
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
    SwitchVoice(AVoice);
    return true;
}

// Under FMutex. The voice that was playing is left in AVoice, to be let go of outside the lock.
void SoundOutput::SwitchVoice(Voice& AVoice)
{
    FDevice->Lock();
    std::swap(FVoice, AVoice);
    FDevice->Refill();
    FDevice->Unlock();
    FDeviceIdle = false;
}

std::chrono::milliseconds SoundOutput::KeepPlaying()
{
    if (!FDevice)
        return 0ms;
    ReportPriority();
    if (FDevice->Gone()) {
        Finish(true);  // the output has gone away: nothing more of this sound can be heard
        return 0ms;
    }
    ConvertAhead();
    // While there is more to convert, the output is not looked at: no lock it could wait on.
    if (FPlaying.Conversion && FPlaying.Generation == FGeneration)
        return TopUpInterval;
    std::shared_ptr<const DecodedSound> heard;  // let go of outside the lock
    FDevice->Lock();
    const bool replaced = FPlaying.Generation != 0 && FPlaying.Generation != FVoice.Generation;
    const std::size_t queued = replaced ? 0 : QueuedSamples();
    const bool converting = !replaced && FPlaying.Conversion;
    if (!converting && queued == 0 && !replaced)
        heard = std::exchange(FVoice.Sound, nullptr);
    FDevice->Unlock();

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
    const auto left = std::chrono::milliseconds(queued * 1000 / SamplesPerSecond());
    return left + 5ms;
}

// A kept sound is converted whole, as fast as it goes; a long one until its ring is full. A newer
// request stops it at once.
void SoundOutput::ConvertAhead()
{
    while (FPlaying.Conversion && FGeneration == FPlaying.Generation) {
        if (FPlaying.Ring && FPlaying.Ring->Room() < 4 * SoundConversion::PieceFrames * std::size_t(FDevice->Channels()))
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
        FDevice->Lock();
    APlaying.Converted->Samples.resize(samples);
    if (FVoice.Converting == APlaying.ConvertedSamples.get()) {
        FVoice.Converting = nullptr;
        FVoice.Ready = samples;
    }
    if (FDevice)
        FDevice->Unlock();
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
        FDevice->Lock();
        if (FVoice.Ring == FPlaying.Ring.get())
            FVoice.Ring = nullptr;
        if (FVoice.Converting == FPlaying.ConvertedSamples.get()) {
            FVoice.Converting = nullptr;
            FVoice.Sound = nullptr;  // its samples go with it
        }
        FDevice->Unlock();
    }
    if (FPlaying.Ended)
        FPlaying.Ended->set_value(APlayed);
    FPlaying = {};
}

bool SoundOutput::IsOutputFormat(const DecodedSound& ASound) const
{
    return ASound.Channels == FDevice->Channels() && ASound.SampleRate == FDevice->Rate();  // always float samples
}

std::size_t SoundOutput::SamplesPerSecond() const
{
    return std::size_t(FDevice->Rate()) * std::size_t(FDevice->Channels());
}

bool SoundOutput::OpenDevice()
{
    std::string why;
    auto device = AudioDevice::Open(OutputRate, OutputChannels, FillOutput, this, why);
    if (device) {
        FReportedNoDevice = false;
        std::lock_guard lock(FMutex);
        FDevice = std::move(device);
        return true;
    }
    if (!FReportedNoDevice)
        std::fprintf(stderr, "tavrino: no audio output could be opened (%s); sounds stay silent until one can be\n",
                     why.c_str());
    FReportedNoDevice = true;
    return false;
}

// ALock holds FMutex. A device that can idle open is kept (a sound server's stream, corked: opening
// one anew takes PipeWire's server 13 to 18 ms); any other is let go of.
void SoundOutput::IdleDevice(std::unique_lock<std::mutex>& ALock)
{
    FDevice->Lock();
    FDeviceIdle = FDevice->Idle();
    FDevice->Unlock();
    if (!FDeviceIdle)
        CloseDevice(ALock);
}

// ALock holds FMutex: the device is taken out under it, so that no caller starts a sound on it as
// it closes, and let go of while it closes.
void SoundOutput::CloseDevice(std::unique_lock<std::mutex>& ALock)
{
    std::unique_ptr<AudioDevice> device = std::move(FDevice);
    if (!device)
        return;
    ALock.unlock();
    device.reset();
    FVoice = {};
    ALock.lock();
    FDeviceIdle = false;
}

void SoundOutput::ReportPriority()
{
    if (FReportedPriority)
        return;
    const std::string note = FDevice->Note();
    if (note.empty())
        return;
    std::fprintf(stderr, "tavrino: %s\n", note.c_str());
    FReportedPriority = true;
}

void SoundOutput::FillOutput(void* AUser, float* AOut, std::size_t ASamples)
{
    Voice& voice = static_cast<SoundOutput*>(AUser)->FVoice;
    std::size_t got = 0;
    if (voice.Sound) {
        const std::size_t ready = voice.Converting ? voice.Converting->load(std::memory_order_acquire) : voice.Ready;
        got = std::min(ASamples, ready - voice.Position);
        std::memcpy(AOut, voice.Sound->Samples.data() + voice.Position, got * sizeof(float));
        voice.Position += got;
    } else if (voice.Ring) {
        got = voice.Ring->Read(AOut, ASamples);
    }
    std::fill(AOut + got, AOut + ASamples, 0.0f);
}
