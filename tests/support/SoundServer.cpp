/*
 * Runs a PulseAudio server as a child process, and a relay that listens at a socket of its own and
 * copies bytes between clients and that server. The relay's thread sleeps in poll(), opens a
 * connection to the server for a client it lets through, and forwards what arrives until a byte in
 * the FWake pipe ends it. The test's thread shares FLinks with it under FMutex, and the two
 * turn-away counters as atomics.
 */
#include "tests/support/SoundServer.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/Pump.h"

AudioServer::AudioServer(std::string AFolder) : FFolder(std::move(AFolder)) { Start(); }

AudioServer::~AudioServer() { Stop(); }

void AudioServer::Start()
{
    // With -n the default script is not loaded, so the modules come from this list. HOME and the
    // runtime folder keep the server's own files in the test's folder.
    FServer.emplace(std::vector<std::string> {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                              "--disable-shm=yes", "--log-target=file:/dev/null", "-L",
                                              "module-null-sink sink_name=test format=float32le rate=48000 channels=2",
                                              "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + Socket()},
                    std::map<std::string, std::string> {{"HOME", FFolder}, {"XDG_RUNTIME_DIR", FFolder}});
    PumpUntil([&] { return std::filesystem::exists(Socket()); });
}

void AudioServer::Stop()
{
    if (!FServer)
        return;
    // SIGKILL also ends a server stopped by Pause(), on which the SIGTERM sent by Process's
    // destructor would stay pending until its time ran out.
    FServer->Signal(SIGKILL);
    FServer.reset();
    // A killed server leaves its socket file behind, and the next Start() would take it for a sign
    // that the new server is ready.
    std::filesystem::remove(Socket());
}

void AudioServer::Pause()
{
    if (FServer)
        FServer->Signal(SIGSTOP);
}

void AudioServer::Resume()
{
    if (FServer)
        FServer->Signal(SIGCONT);
}

std::string AudioServer::Streams() const
{
    const std::string file = FFolder + "/streams.txt";
    const std::string ask = "pactl --server=" + Server() + " list sink-inputs > " + file;
    if (std::system(ask.c_str()) != 0)
        return {};
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

namespace {

int UnixSocket(const std::string& APath, bool AListen)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path needs room for a closing zero, which the zeroed address supplies: of Linux's 108
    // bytes, a path may fill 107.
    if (APath.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + APath);
    APath.copy(address.sun_path, APath.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto* where = reinterpret_cast<const sockaddr*>(&address);
    const bool done = AListen ? bind(fd, where, sizeof address) == 0 && listen(fd, 16) == 0
                              : connect(fd, where, sizeof address) == 0;
    if (!done) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ServerRelay::ServerRelay(const AudioServer& AServer, std::string ASocket)
    : FUpstream(AServer.Socket()), FSocket(std::move(ASocket))
{
    FListener = UnixSocket(FSocket, true);
    if (FListener < 0 || pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen at " + FSocket);
    // Started last, since Run() uses the listener and the pipe at once.
    FThread = std::thread([this] { Run(); });
}

ServerRelay::~ServerRelay()
{
    (void)!write(FWake[1], "", 1);
    // Once the thread has ended, the links can be closed without the lock, and no descriptor goes
    // while it is being polled.
    FThread.join();
    for (const Link& link : FLinks) {
        close(link.Client);
        close(link.Server);
    }
    close(FListener);
    close(FWake[0]);
    close(FWake[1]);
    std::filesystem::remove(FSocket);
}

bool ServerRelay::ClientWaiting()
{
    std::lock_guard lock(FMutex);
    for (const Link& link : FLinks)
        if (link.ClientSpokeLast)
            return true;
    return false;
}

void ServerRelay::Run()
{
    for (;;) {
        // Built anew each round, because links come and go. The pipe is at 0 and the listener at
        // 1; the first link has 2 and 3, the second 4 and 5.
        std::vector<pollfd> watched {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        {
            std::lock_guard lock(FMutex);
            for (const Link& link : FLinks) {
                watched.push_back({link.Client, POLLIN, 0});
                watched.push_back({link.Server, POLLIN, 0});
            }
        }
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents)
            return;
        // Accept() takes FMutex itself, so it must run before the lock below. It appends to
        // FLinks, which leaves the places of the watched links as they were.
        if (watched[1].revents)
            Accept();
        std::lock_guard lock(FMutex);
        // The bound is the watched list, so a link just accepted waits for the next round. Place 4
        // leads to link 1.
        for (std::size_t i = 2; i < watched.size(); i += 2) {
            Link& link = FLinks[(i - 2) / 2];
            bool open = true;
            if (watched[i].revents) {
                open = Pass(link.Client, link.Server);
                // The client's side is handled first, so when both have spoken in one round the
                // link counts as answered.
                link.ClientSpokeLast = true;
            }
            if (open && watched[i + 1].revents) {
                open = Pass(link.Server, link.Client);
                link.ClientSpokeLast = false;
            }
            if (!open) {
                close(link.Client);
                close(link.Server);
                // Marked with -1 and erased after the loop, since erasing here would shift the
                // links still to be visited.
                link = {};
            }
        }
        std::erase_if(FLinks, [](const Link& ALink) { return ALink.Client < 0; });
    }
}

// A client the server cannot be reached for is put out, as the server itself would refuse it.
void ServerRelay::Accept()
{
    const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // The server is not contacted for a client to be turned away. After TurnAway(2), two clients
    // are closed and the third is connected.
    const int server = FTurnAway > 0 ? -1 : UnixSocket(FUpstream, false);
    if (server < 0) {
        if (FTurnAway > 0) {
            --FTurnAway;
            ++FTurnedAway;
        }
        close(client);
        return;
    }
    std::lock_guard lock(FMutex);
    FLinks.push_back({client, server, false});
}

// Moves what a single read yields; anything beyond 64 KiB waits for the next round. The end of the
// stream and an error both give false, on which Run() drops the link.
bool ServerRelay::Pass(int AFrom, int ATo)
{
    char buffer[65536];
    const ssize_t got = read(AFrom, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    // A send may take less than it was given: if 40000 of 65536 bytes go, the next one starts
    // there with 25536 left.
    for (ssize_t sent = 0; sent < got;) {
        // Without SIGPIPE: a peer that has gone (the program ended) ends the link, not the test.
        const ssize_t n = send(ATo, buffer + sent, std::size_t(got - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}
