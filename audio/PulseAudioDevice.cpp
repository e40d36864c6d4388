// A playback stream on a sound server, through libpulse. The server is asked to hold a good
// tenth of a second of our samples, so a busy machine that holds up the server's main thread or
// ours does not break a sound up; a new sound still starts at once, because it is written over
// what the server holds from its read position on, which the server then plays in its place.
// SDL's own driver for the server cannot do that: a short buffer there is what makes a sound start
// soon, and it breaks up under load.
//
// The sound that is cut off fades out from the server's read position too: the server keeps what
// it holds filled to its target, asking for what it plays as it plays it, so the last target's
// worth we gave it is what it holds (HeldAhead). Only what it has played since its last request,
// while that request is still on its way to us, is not known here: then the fade starts that
// much (a request, 5 ms) before where the sound was heard.

#include "audio/AudioDevice.h"
#include "audio/PulseConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

#include <pulse/pulseaudio.h>

using namespace std::chrono_literals;

namespace {

// What the server holds ahead, and how much of it it asks for at a time. A busy machine may hold
// up the server's main thread or ours for most of what is held before a sound breaks up; a
// request of 5 ms wakes the thread that fills 200 times a second while the stream is open.
constexpr auto ServerHolds = AudioDevice::MostHeldAhead;
constexpr auto RequestLength = 5ms;

class PulseAudioDevice : public AudioDevice {
public:
    PulseAudioDevice(FillFunction AFill, void* AUser) : FFill(AFill), FUser(AUser) {}

    ~PulseAudioDevice() override
    {
        if (!FStream)
            return;
        Lock();
        pa_stream_set_state_callback(FStream, nullptr, nullptr);
        pa_stream_set_write_callback(FStream, nullptr, nullptr);
        pa_stream_disconnect(FStream);
        pa_stream_unref(FStream);
        Unlock();
    }

    bool Open(std::shared_ptr<PulseConnection> AConnection, int ARate, int AChannels, const std::stop_token& AStop,
              std::string& AWhyNot)
    {
        FConnection = std::move(AConnection);
        const PulseConnection::WakeOnStop wake(*FConnection, AStop);
        Lock();
        const bool open = Stream(ARate, AChannels, AStop);
        if (!open)
            AWhyNot = FConnection->Error();
        Unlock();
        return open;
    }

    void Lock() override { pa_threaded_mainloop_lock(FConnection->Loop()); }
    void Unlock() override { pa_threaded_mainloop_unlock(FConnection->Loop()); }
    bool Gone() override { return FGone; }

    std::size_t HeldAhead() override
    {
        return FGone ? 0 : std::size_t(std::min<std::uint64_t>(FTarget, FWritten)) / sizeof(float);
    }

    void Refill() override
    {
        if (FGone)
            return;
        Write(pa_usec_to_bytes(pa_usec_t(ServerHolds / 1us), &FSpec), PA_SEEK_RELATIVE_ON_READ);
        if (std::exchange(FCorked, false))
            Cork(false);  // what was just written is what it plays first
    }

    // A corked stream stays in the mixer as the program's one stream, takes nothing, and is no
    // user of the sink, which the server suspends as if no stream were there (PulseAudio and
    // PipeWire alike). Starting it again is one message, where a new stream would wait for the
    // server's answer.
    bool Idle() override
    {
        if (!FGone && !std::exchange(FCorked, true))
            Cork(true);
        return true;
    }

private:
    // Under the loop's lock, as is Write.
    bool Stream(int ARate, int AChannels, const std::stop_token& AStop)
    {
        FSpec = {PA_SAMPLE_FLOAT32NE, std::uint32_t(ARate), std::uint8_t(AChannels)};
        FStream = pa_stream_new(FConnection->Context(), "Sounds", &FSpec, nullptr);
        if (!FStream)
            return false;
        pa_stream_set_state_callback(FStream, OnStreamState, this);
        pa_stream_set_write_callback(FStream, OnWrite, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(ServerHolds / 1us), &FSpec));
        attributes.prebuf = 0;  // playing from the start, silence until there is a sound
        attributes.minreq = std::uint32_t(pa_usec_to_bytes(pa_usec_t(RequestLength / 1us), &FSpec));
        attributes.fragsize = std::uint32_t(-1);
        // Early requests: the server keeps only a request's length of the stream in the sink
        // itself, so even a sink that cannot take back what it has been given starts a new sound
        // within that.
        if (pa_stream_connect_playback(FStream, nullptr, &attributes, PA_STREAM_EARLY_REQUESTS, nullptr, nullptr) < 0)
            return false;
        const bool answered = AwaitServer(FConnection->Loop(), FConnection->Context(), AStop, [&] {
            const pa_stream_state_t state = pa_stream_get_state(FStream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!answered)
            FConnection->MarkUnanswered();  // a server that may be hung: the next open connects anew
        FRate = ARate;
        FChannels = AChannels;
        if (pa_stream_get_state(FStream) != PA_STREAM_READY)
            return false;
        // As the server took it: it may hold more or less than was asked.
        const pa_buffer_attr* taken = pa_stream_get_buffer_attr(FStream);
        FTarget = taken ? taken->tlength : attributes.tlength;
        FTarget -= FTarget % pa_frame_size(&FSpec);
        return true;
    }

    void Cork(bool ACorked)
    {
        if (pa_operation* operation = pa_stream_cork(FStream, ACorked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(operation);  // not waited for: the server takes them in order
    }

    // ABytes of samples from the fill function, the first of them at ASeek.
    void Write(std::size_t ABytes, pa_seek_mode_t ASeek)
    {
        const std::size_t frame = pa_frame_size(&FSpec);
        ABytes -= ABytes % frame;
        while (ABytes > 0) {
            void* data = nullptr;
            std::size_t bytes = ABytes;
            if (pa_stream_begin_write(FStream, &data, &bytes) < 0 || bytes < frame)
                return;
            bytes -= bytes % frame;
            FFill(FUser, static_cast<float*>(data), bytes / sizeof(float));
            if (pa_stream_write(FStream, data, bytes, nullptr, 0, ASeek) < 0) {
                pa_stream_cancel_write(FStream);
                return;
            }
            FWritten += bytes;
            ABytes -= bytes;
            ASeek = PA_SEEK_RELATIVE;
        }
    }

    static void OnStreamState(pa_stream* AStream, void* AUser)
    {
        auto* self = static_cast<PulseAudioDevice*>(AUser);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(AStream)))
            self->FGone = true;  // the server has gone, or dropped the stream
        pa_threaded_mainloop_signal(self->FConnection->Loop(), 0);
    }

    static void OnWrite(pa_stream*, std::size_t ABytes, void* AUser)
    {
        auto* self = static_cast<PulseAudioDevice*>(AUser);
        // The server holds enough of the stream that a thread at normal priority keeps it fed.
        if (!std::exchange(self->FRaised, true))
            RaiseThisThread();
        self->Write(ABytes, PA_SEEK_RELATIVE);
    }

    FillFunction FFill;
    void* FUser;
    std::shared_ptr<PulseConnection> FConnection;
    pa_stream* FStream = nullptr;
    pa_sample_spec FSpec {};
    std::atomic<bool> FGone = false;
    bool FCorked = false;  // under the loop's lock, as are the two below
    std::size_t FTarget = 0;  // bytes the server keeps of the stream ahead of what it plays
    std::uint64_t FWritten = 0;
    bool FRaised = false;  // the loop's thread's own
};

}  // namespace

std::unique_ptr<AudioDevice> OpenPulseAudioDevice(std::shared_ptr<PulseConnection>& AServer, int ARate,
                                                  int AChannels, AudioDevice::FillFunction AFill, void* AUser,
                                                  std::stop_token AStop, bool& AServerThere, std::string& AWhyNot)
{
    AServerThere = true;
    if (!AServer || AServer->Failed()) {
        AServer = std::make_shared<PulseConnection>();
        if (!AServer->Connect(AStop, AWhyNot)) {
            AServerThere = AServer->Reached();
            AServer.reset();
            return nullptr;
        }
    }
    auto device = std::make_unique<PulseAudioDevice>(AFill, AUser);
    if (!device->Open(AServer, ARate, AChannels, AStop, AWhyNot))
        return nullptr;
    return device;
}
