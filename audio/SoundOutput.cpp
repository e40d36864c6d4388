#include "audio/SoundOutput.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include <SDL.h>

using namespace std::chrono_literals;

namespace {

// A sound still being converted is topped up this often, well within what it is converted ahead.
constexpr auto TopUpInterval = 250ms;

}  // namespace

SoundOutput& SoundOutput::Instance()
{
    static SoundOutput output;
    return output;
}

SoundOutput::SoundOutput() : FThread([this] { Run(); }) {}

SoundOutput::~SoundOutput()
{
    End();
}

void SoundOutput::End()
{
    {
        std::lock_guard lock(FMutex);
        FQuit = true;
    }
    FStopping.request_stop();  // a wait on a sound server, too
    FWake.notify_one();
    if (FThread.joinable())
        FThread.join();
    FDevices.reset();
}

bool SoundOutput::Play(std::unique_ptr<SoundFile> ASound, bool AWait)
{
    SoundRequest request;
    request.File = std::move(ASound);
    return Submit(std::move(request), AWait);
}

bool SoundOutput::Play(std::shared_ptr<const DecodedSound> ASound, bool AWait)
{
    if (!AWait && StartPlayedBefore(ASound))
        return true;
    SoundRequest request;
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
    std::shared_ptr<Voice> replaced = Voice::Whole(ASound);
    {
        std::lock_guard lock(FMutex);
        if (!FDevice || !Playing::IsOutputFormat(*ASound, *FDevice) || FDevice->Gone())
            return false;
        DropPending();
        ++FGeneration;
        SwitchVoice(replaced);
    }
    FWake.notify_one();  // the sound thread follows it, to let the device go once it has ended
    return true;
}

bool SoundOutput::Submit(SoundRequest ARequest, bool AWait)
{
    std::future<bool> ended;
    if (AWait) {
        ARequest.Ended = std::make_shared<std::promise<bool>>();
        ended = ARequest.Ended->get_future();
    }
    {
        std::lock_guard lock(FMutex);
        if (FQuit)
            return false;  // after the end: no thread is left to play it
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
            SoundRequest request = std::move(*FPending);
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

void SoundOutput::Start(SoundRequest ARequest)
{
    // An output that has gone away (an unplugged headset, a sound server that stopped) is opened anew.
    if (FDevice && FDevice->Gone()) {
        Finish(true);
        std::unique_lock lock(FMutex);
        CloseDevice(lock);
    }
    const bool open = FDevice || OpenDevice();
    Playing playing(std::move(ARequest), open ? FDevice.get() : nullptr, FCache);
    // A start is converted before the switch, so the new sound follows the old without a gap
    // even when a busy machine holds this thread up for a while after it.
    playing.ConvertStart();
    if (!playing.Sound() || !SetVoice(playing.Sound(), playing.Generation())) {  // no output, or a newer sound came first
        playing.End(false);
        return;
    }
    Finish(true);  // the sound it replaces was heard, cut short
    FPlaying = std::move(playing);
}

// False when a newer sound has been asked for meanwhile: the newest always wins.
bool SoundOutput::SetVoice(std::shared_ptr<Voice> AVoice, std::uint64_t AGeneration)
{
    std::lock_guard lock(FMutex);
    if (AGeneration != FGeneration)
        return false;
    SwitchVoice(AVoice);
    return true;
}

// Under FMutex. The voice that was fading out until now is left in AVoice, to be let go of outside
// the lock.
void SoundOutput::SwitchVoice(std::shared_ptr<Voice>& AVoice)
{
    FDevice->Lock();
    // What the device holds ahead is filled again, from the new sound, with the sound it cuts off
    // fading out from the first of those samples: where it is being heard. Samples handed after the
    // old sound's end were silence, not its own; a sound that has ended is heard no further.
    const std::size_t held = FDevice->HeldAhead();
    std::swap(FVoice, AVoice);
    FFade.Start(AVoice, held - std::min(held, FSilenceHanded), FDevice->Channels(), FDevice->Rate());
    FSilenceHanded = 0;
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
    FPlaying.ConvertAhead(FGeneration);
    // While there is more to convert, the output is not looked at: no lock it could wait on.
    if (FPlaying.Converting() && FPlaying.Generation() == FGeneration)
        return TopUpInterval;
    std::shared_ptr<Voice> heard;  // let go of outside the lock
    FDevice->Lock();
    const bool replaced = FPlaying.Sound() && FPlaying.Sound() != FVoice;
    const std::size_t queued = replaced || !FVoice ? 0 : FVoice->Queued();
    const bool converting = !replaced && FPlaying.Converting();
    if (!converting && queued == 0 && !replaced)
        heard = std::exchange(FVoice, nullptr);
    std::shared_ptr<Voice> faded = FFade.TakeFinished();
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
    const std::size_t perSecond = std::size_t(FDevice->Rate()) * std::size_t(FDevice->Channels());
    return std::chrono::milliseconds(queued * 1000 / perSecond) + 5ms;
}

// The voice stays with the output until the next replaces it or the device closes.
void SoundOutput::Finish(bool APlayed)
{
    FPlaying.End(APlayed);
    FPlaying = {};
}

bool SoundOutput::OpenDevice()
{
    std::string why;
    auto device = FDevices->Open(OutputRate, OutputChannels, FillOutput, this, FStopping.get_token(), why);
    if (device) {
        FReportedNoDevice = false;
        std::lock_guard lock(FMutex);
        FDevice = std::move(device);
        return true;
    }
    if (!FReportedNoDevice && !FStopping.stop_requested())  // not one the program's end cut short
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
    FFade = {};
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
    auto* self = static_cast<SoundOutput*>(AUser);
    Voice* voice = self->FVoice.get();
    const std::size_t got = voice ? voice->Read(AOut, ASamples) : 0;
    std::fill(AOut + got, AOut + ASamples, 0.0f);
    self->FSilenceHanded = got == 0 ? self->FSilenceHanded + ASamples : ASamples - got;
    self->FFade.MixInto(AOut, ASamples);
}
