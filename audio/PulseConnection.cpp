#include "audio/PulseConnection.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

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

}  // namespace

PulseConnection::PulseConnection()
{
    FLoop = pa_threaded_mainloop_new();
    if (FLoop && pa_threaded_mainloop_start(FLoop) < 0) {
        pa_threaded_mainloop_free(FLoop);
        FLoop = nullptr;
    }
}

PulseConnection::~PulseConnection()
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

bool PulseConnection::Connect(const std::stop_token& AStop, std::string& AWhyNot)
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

bool PulseConnection::Failed()
{
    pa_threaded_mainloop_lock(FLoop);
    const bool failed = FUnanswered || pa_context_get_state(FContext) != PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(FLoop);
    return failed;
}

bool PulseConnection::Reached()
{
    pa_threaded_mainloop_lock(FLoop);
    const bool reached = FReached;
    pa_threaded_mainloop_unlock(FLoop);
    return reached;
}

std::string PulseConnection::Error() const
{
    if (FUnanswered)
        return "PulseAudio: the sound server did not answer within " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(AnswerWithin).count()) + " s";
    return std::string("PulseAudio: ") + pa_strerror(pa_context_errno(FContext));
}

PulseConnection::WakeOnStop::WakeOnStop(PulseConnection& AConnection, const std::stop_token& AStop)
    : FWake(AStop, [loop = AConnection.FLoop] {
          pa_threaded_mainloop_lock(loop);
          pa_threaded_mainloop_signal(loop, 0);
          pa_threaded_mainloop_unlock(loop);
      })
{
}

void PulseConnection::OnState(pa_context* AContext, void* AUser)
{
    auto* self = static_cast<PulseConnection*>(AUser);
    const pa_context_state_t state = pa_context_get_state(AContext);
    if (state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY)
        self->FReached = true;
    pa_threaded_mainloop_signal(self->FLoop, 0);
}
