#include "tests/support/AlsaCard.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

AlsaCard::AlsaCard(const std::string& AFolder, bool AThroughPlug, bool AOneAtATime) : FFifo(AFolder + "/card")
{
    if (mkfifo(FFifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + FFifo + ": " + std::strerror(errno));
    // ALSA's whole configuration, in place of the machine's: what it has (a plug-in for a server
    // that is not there, one of another architecture's under emulation) is none of the test's.
    const std::string configuration = AFolder + "/asound.conf";
    std::ofstream conf(configuration);
    conf << "pcm_type.benchcard { lib \"" << TAVRINO_ALSA_CARD << "\" }\n"
         << "pcm.card { type benchcard file \"" << FFifo << "\"" << (AOneAtATime ? " exclusive true" : "") << " }\n";
    if (AThroughPlug)
        conf << "pcm.!default { type plug slave.pcm \"card\" }\n";
    else
        conf << "pcm.!default \"card\"\n";
    conf.close();
    setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);
    FListener = std::thread([this] { Listen(); });
}

AlsaCard::~AlsaCard()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FListener.join();
    unlink(FFifo.c_str());
}

// Never waits on the FIFO itself (a player may come, or not): it looks every 100 ms whether it is
// to stop.
void AlsaCard::Listen()
{
    int fifo = -1;
    bool playing = false;
    std::vector<char> pending;  // bytes of a piece not yet whole
    for (;;) {
        {
            std::lock_guard lock(FMutex);
            if (FStopping)
                break;
        }
        if (fifo < 0)
            fifo = open(FFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        pollfd ready {fifo, POLLIN, 0};
        if (fifo < 0 || poll(&ready, 1, 100) <= 0)
            continue;
        char bytes[1 << 16];
        const ssize_t got = read(fifo, bytes, sizeof bytes);
        if (got < 0)
            continue;
        std::unique_lock lock(FMutex);
        if (got == 0) {  // the player has closed the card: the next one opens it anew
            close(fifo);
            fifo = -1;
            pending.clear();
            FState.Closed += std::exchange(playing, false);
        } else {
            FState.Opened += !std::exchange(playing, true);
            pending.insert(pending.end(), bytes, bytes + got);
            TakePieces(pending);
        }
        lock.unlock();
        FChanged.notify_all();
    }
    if (fifo >= 0)
        close(fifo);
}

// Each piece: when its first frame plays, how many frames, then the frames, 16-bit stereo.
void AlsaCard::TakePieces(std::vector<char>& APending)
{
    std::size_t at = 0;
    for (;;) {
        constexpr std::size_t header = 12;
        if (APending.size() - at < header)
            break;
        Piece piece;
        std::uint32_t frames = 0;
        std::memcpy(&piece.At, APending.data() + at, 8);
        std::memcpy(&frames, APending.data() + at + 8, 4);
        const std::size_t bytes = std::size_t(frames) * 2 * sizeof(std::int16_t);
        if (APending.size() - at < header + bytes)
            break;
        const char* stereo = APending.data() + at + header;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            std::int16_t left = 0;
            std::memcpy(&left, stereo + frame * 2 * sizeof(std::int16_t), sizeof left);
            piece.Left.push_back(left);
        }
        FState.Played.push_back(std::move(piece));
        at += header + bytes;
    }
    APending.erase(APending.begin(), APending.begin() + std::ptrdiff_t(at));
}

AlsaCard::State AlsaCard::Now() const
{
    std::lock_guard lock(FMutex);
    return FState;
}

bool AlsaCard::WaitFor(const std::function<bool(const State&)>& ACondition) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(30), [&] { return ACondition(FState); });
}

std::vector<std::int16_t> AlsaCard::Heard(const std::vector<Piece>& APlayed)
{
    std::vector<std::int16_t> heard;
    if (APlayed.empty())
        return heard;
    const double start = APlayed.front().At;
    for (const Piece& piece : APlayed) {
        // A piece that came after its time was silence until it came: what a card does.
        // (Within a frame of where the last one ended is no silence: the time is rounded.)
        const auto at = std::size_t(std::llround((piece.At - start) * Rate));
        if (at > heard.size() + 1)
            heard.resize(at, 0);
        heard.insert(heard.end(), piece.Left.begin(), piece.Left.end());
    }
    return heard;
}

std::vector<std::int16_t> AlsaCard::Written(const std::vector<Piece>& APlayed)
{
    std::vector<std::int16_t> written;
    for (const Piece& piece : APlayed)
        written.insert(written.end(), piece.Left.begin(), piece.Left.end());
    return written;
}
