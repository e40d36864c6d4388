#pragma once
/// The ways besides the window's close box that the system asks the program to end: SIGTERM,
/// SIGINT and SIGHUP on Linux; Ctrl-C, Ctrl-Break or closing the console it was started from, and
/// logging off or shutting down, on Windows. Each ends it as closing the window does.

#include <functional>
#include <memory>

class QObject;

/// From before Qt starts, so that a request while the program is still starting up (opening its
/// port, or showing why it could not) is answered as soon as a loop runs, never by the system's
/// default of ending the program where it stands.
void CatchEndingRequests();

/// Once Qt runs: each request, kept or to come, calls AClose on the window thread, which closes
/// the windows as the close box does; the loop then ends and the program with it. Where the system
/// ends the process as soon as it has been told (Windows at the end of a session), AFinish is
/// called in its place, and must do at once what follows the loop: the process then ends with
/// status 0. The answering lasts as long as the object returned.
std::unique_ptr<QObject> AnswerEndingRequests(std::function<void()> AClose, std::function<void()> AFinish);
