#pragma once
/// The connection to a sound server through libpulse, and the bounded wait for its answers:
/// shared by the streams opened on it (PulseAudioDevice.cpp).

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include <pulse/pulseaudio.h>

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
    pa_time_event* event = pa_context_rttime_new(AContext, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(AnswerWithin).count()), late, &timer);
    bool done;
    while (!(done = ADone()) && !timer.Late && !AStop.stop_requested())
        pa_threaded_mainloop_wait(ALoop);
    if (event)
        pa_threaded_mainloop_get_api(ALoop)->time_free(event);
    return done;
}

// The connection to the server, kept once made: opening a stream on it is one answer from the
// server, where connecting first would be several. It wakes nothing while no stream is open.
class PulseConnection {
public:
    /// Made when the loop's thread runs, not yet connected.
    PulseConnection();
    ~PulseConnection();

    /// Once the server has answered; false with AWhyNot when it has refused, not answered in time,
    /// or AStop was asked to stop.
    bool Connect(const std::stop_token& AStop, std::string& AWhyNot);
    /// True once the server has gone, or has not answered in time: a new connection is made.
    bool Failed();
    /// Under the loop's lock.
    void MarkUnanswered() { FUnanswered = true; }
    /// True once a server has taken the connection, whatever it did then.
    bool Reached();

    pa_threaded_mainloop* Loop() const { return FLoop; }
    pa_context* Context() const { return FContext; }
    std::string Error() const;

    /// While it lives, a stop request wakes the loop's waiter, which then sees it. Made and let
    /// go of outside the loop's lock: a stop request may wait for the lock.
    class WakeOnStop {
    public:
        WakeOnStop(PulseConnection& AConnection, const std::stop_token& AStop);

    private:
        std::stop_callback<std::function<void()>> FWake;
    };

private:
    static void OnState(pa_context* AContext, void* AUser);

    pa_threaded_mainloop* FLoop = nullptr;
    pa_context* FContext = nullptr;
    bool FUnanswered = false;  // under the loop's lock, as is FReached
    bool FReached = false;
};
