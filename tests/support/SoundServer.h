#pragma once
/// Sound servers of the test's own: a PulseAudio server whose sink plays into nothing, and a relay
/// in front of it that can turn a client away, as a server that is restarting does, and tell
/// when a client is waiting for the server to answer.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "tests/support/Process.h"

/// A PulseAudio server, with a sink in the output's own format, so that what it plays can be
/// recorded sample for sample.
class AudioServer {
public:
    explicit AudioServer(std::string AFolder);
    ~AudioServer();
    AudioServer(const AudioServer&) = delete;
    AudioServer& operator=(const AudioServer&) = delete;

    /// Once it accepts clients.
    void Start();
    /// Gone at once, as a crashed server is.
    void Stop();
    /// Hung: it still takes connections (the system queues them) but never answers.
    void Pause();
    void Resume();

    std::string Socket() const { return FFolder + "/native"; }
    /// As PULSE_SERVER names it.
    std::string Server() const { return "unix:" + Socket(); }
    /// What a mixer shows of the streams playing: pactl's list of them.
    std::string Streams() const;

private:
    std::string FFolder;
    std::optional<Process> FServer;
};

/// Passes every client's connection on to a server, and what each side says to the other.
class ServerRelay {
public:
    ServerRelay(const AudioServer& AServer, std::string ASocket);
    ~ServerRelay();
    ServerRelay(const ServerRelay&) = delete;
    ServerRelay& operator=(const ServerRelay&) = delete;

    /// As PULSE_SERVER names it.
    std::string Server() const { return "unix:" + FSocket; }
    /// The next AClients clients are let in and put out at once, before a word is said.
    void TurnAway(int AClients) { FTurnAway = AClients; }
    /// How many clients have been turned away.
    int TurnedAway() const { return FTurnedAway; }
    /// True while a client has said something the server has not answered.
    bool ClientWaiting();

private:
    struct Link {
        int Client = -1;
        int Server = -1;
        bool ClientSpokeLast = false;
    };
    void Run();
    void Accept();
    bool Pass(int AFrom, int ATo);

    std::string FUpstream;
    std::string FSocket;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::atomic<int> FTurnAway = 0;
    std::atomic<int> FTurnedAway = 0;
    std::mutex FMutex;  // guards FLinks
    std::vector<Link> FLinks;
    std::thread FThread;
};
