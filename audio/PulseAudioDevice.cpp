// A playback stream on a sound server, through libpulse. The server is asked to hold a good
// tenth of a second of our samples, so a busy machine that holds up the server's main thread or
// ours does not break a sound up; a new sound still starts at once, because it is written over
// what the server holds from its read position on, which the server then plays in its place.
// SDL's own driver for the server cannot do that: a short buffer there is what makes a sound start
// soon, and it breaks up under load.

#include "audio/AudioDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <unistd.h>
#include <utility>

#include <pulse/pulseaudio.h>

using namespace std::chrono_literals;

namespace {

// What the server holds ahead, and how much of it it asks for at a time. A busy machine may hold
// up the server's main thread or ours for most of what is held before a sound breaks up; a
// request of 5 ms wakes the thread that fills 200 times a second while the stream is open.
constexpr auto HeldAhead = AudioDevice::MostHeldAhead;
constexpr auto RequestLength = 5ms;

// libpulse writes an error line to standard error when it can neither find nor make the cookie it
// shows the server (a user without a writable home, as a service's often is), and connects
// without one, which a server on a local socket does not need: it knows the user from the socket.
// There a cookie of the program's own, in the user's runtime folder, stands in without a word.
void CookieWhereThereIsNone(pa_context* AContext)
{
    const auto readable = [](const std::string& APath) { return access(APath.c_str(), R_OK) == 0; };
    const char* home = std::getenv("HOME");
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configured && *configured ? configured : home ? std::string(home) + "/.config" : "";
    if (std::getenv("PULSE_COOKIE") || (!config.empty() && readable(config + "/pulse/cookie")) ||
        (home && readable(std::string(home) + "/.pulse-cookie")))
        return;
    const bool makeable = !config.empty() && (access(config.c_str(), W_OK) == 0 ||
                                              (access(config.c_str(), F_OK) != 0 && home && access(home, W_OK) == 0));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!makeable && runtime && access(runtime, W_OK) == 0)
        pa_context_load_cookie_from_file(AContext, (std::string(runtime) + "/tavrino-pulse-cookie").c_str());
}

// A server that answers none of this in this long is taken for hung; a healthy one answers in
// milliseconds, a busy one within a fraction of a second.
constexpr auto AnswerWithin = std::chrono::seconds(2);

// Under the loop's lock: waits until ADone, for a server's answer, at most AnswerWithin and never
// past a stop request. True when done.
template <class Done>
bool AwaitServer(pa_threaded_mainloop* ALoop, pa_context* AContext, const std::stop_token& AStop, Done ADone)
{
    struct Timer {
        pa_threaded_mainloop* Loop;
        bool Late = false;
    } timer {ALoop};
    auto late = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* AUser) {
        auto* self = static_cast<Timer*>(AUser);
        self->Late = true;
        pa_threaded_mainloop_signal(self->Loop, 0);
    };
    pa_time_event* event = pa_context_rttime_new(AContext, pa_rtclock_now() + pa_usec_t(AnswerWithin / 1us), late, &timer);
    bool done;
    while (!(done = ADone()) && !timer.Late && !AStop.stop_requested())
        pa_threaded_mainloop_wait(ALoop);
    if (event)
        pa_threaded_mainloop_get_api(ALoop)->time_free(event);
    return done;
}

}  // namespace

// The connection to the server, kept once made: opening a stream on it is one answer from the
// server, where connecting first would be several. It wakes nothing while no stream is open.
class PulseConnection {
public:
    /// Made when the loop's thread runs, not yet connected.
    PulseConnection()
    {
        FLoop = pa_threaded_mainloop_new();
        if (FLoop && pa_threaded_mainloop_start(FLoop) < 0) {
            pa_threaded_mainloop_free(FLoop);
            FLoop = nullptr;
        }
    }

    ~PulseConnection()
    {
        if (!FLoop)
            return;
        pa_threaded_mainloop_stop(FLoop);  // its thread has ended: everything here is ours again
        if (FContext) {
            pa_context_disconnect(FContext);
            pa_context_unref(FContext);
        }
        pa_threaded_mainloop_free(FLoop);
    }

    /// Once the server has answered; false with AWhyNot when it has refused, not answered in time,
    /// or AStop was asked to stop.
    bool Connect(const std::stop_token& AStop, std::string& AWhyNot)
    {
        if (!FLoop) {
            AWhyNot = "PulseAudio: no thread for the stream";
            return false;
        }
        const WakeOnStop wake(*this, AStop);
        pa_threaded_mainloop_lock(FLoop);
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavrino");  // as the desktop's mixer shows it
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "tavrino");
        FContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(FLoop), "Tavrino", properties);
        pa_proplist_free(properties);
        bool ready = false;
        if (FContext) {
            CookieWhereThereIsNone(FContext);
            pa_context_set_state_callback(FContext, OnState, this);
            if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
                FUnanswered = !AwaitServer(FLoop, FContext, AStop, [&] {
                    const pa_context_state_t state = pa_context_get_state(FContext);
                    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                });
                ready = pa_context_get_state(FContext) == PA_CONTEXT_READY;
            }
            if (!ready)
                AWhyNot = Error();
        }
        pa_threaded_mainloop_unlock(FLoop);
        return ready;
    }

    /// True once the server has gone, or has not answered in time: a new connection is made.
    bool Failed()
    {
        pa_threaded_mainloop_lock(FLoop);
        const bool failed = FUnanswered || pa_context_get_state(FContext) != PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(FLoop);
        return failed;
    }

    /// Under the loop's lock.
    void MarkUnanswered() { FUnanswered = true; }
    /// True once a server has taken the connection, whatever it did then.
    bool Reached()
    {
        pa_threaded_mainloop_lock(FLoop);
        const bool reached = FReached;
        pa_threaded_mainloop_unlock(FLoop);
        return reached;
    }

    pa_threaded_mainloop* Loop() const { return FLoop; }
    pa_context* Context() const { return FContext; }
    std::string Error() const
    {
        if (FUnanswered)
            return "PulseAudio: the sound server did not answer within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(AnswerWithin).count()) + " s";
        return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(FContext));
    }

    /// While it lives, a stop request wakes the loop's waiter, which then sees it. Made and let
    /// go of outside the loop's lock: a stop request may wait for the lock.
    class WakeOnStop {
    public:
        WakeOnStop(PulseConnection& AConnection, const std::stop_token& AStop)
            : FWake(AStop, [loop = AConnection.FLoop] {
                  pa_threaded_mainloop_lock(loop);
                  pa_threaded_mainloop_signal(loop, 0);
                  pa_threaded_mainloop_unlock(loop);
              })
        {
        }

    private:
        std::stop_callback<std::function<void()>> FWake;
    };

private:
    static void OnState(pa_context* AContext, void* AUser)
    {
        auto* self = static_cast<PulseConnection*>(AUser);
        const pa_context_state_t state = pa_context_get_state(AContext);
        if (state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY)
            self->FReached = true;
        pa_threaded_mainloop_signal(self->FLoop, 0);
    }

    pa_threaded_mainloop* FLoop = nullptr;
    pa_context* FContext = nullptr;
    bool FUnanswered = false;  // under the loop's lock, as is FReached
    bool FReached = false;
};

namespace {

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

    void Refill() override
    {
        if (FGone)
            return;
        Write(pa_usec_to_bytes(pa_usec_t(HeldAhead / 1us), &FSpec), PA_SEEK_RELATIVE_ON_READ);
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
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(HeldAhead / 1us), &FSpec));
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
        return pa_stream_get_state(FStream) == PA_STREAM_READY;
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
    bool FCorked = false;  // under the loop's lock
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
