// The bench's sound card on the ALSA path, as an ALSA plug-in: a device whose position moves with
// the clock, as a card's does, over the buffer and periods the player asked for. A player's thread
// is woken at each period's end, as by a card's interrupt, and what it has not written by the time
// the position reaches it is an underrun, as on a card: so a player held up for less than what it
// has queued is not heard to break up, and one held up for longer is, at any period.
// Each piece written is passed on at once to the card's listener (sink.py timed), with the time
// its first frame plays: "<double CLOCK_MONOTONIC seconds> <uint32 frames>" then the frames,
// 16-bit stereo at 48 kHz.
// Configured as: pcm_type.benchcard { lib "<this library>" }  pcm.x { type benchcard file FIFO }
// With "exclusive true" it is one program's at a time, as a card's hw: device is: while one has
// it open, another's opening fails with EBUSY.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned Rate = 48'000;
constexpr unsigned FrameBytes = 4;

struct Card {
    snd_pcm_ioplug_t Io {};
    int Listener = -1;
    int Timer = -1;
    bool Running = false;
    std::int64_t StartNs = 0;        // when the first frame played
    snd_pcm_uframes_t Written = 0;   // frames handed over since the start
    std::vector<char> BeforeStart;   // written before the start, when their time is not known yet
};

std::int64_t Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

snd_pcm_uframes_t PlayedBy(const Card& ACard, std::int64_t ANow)
{
    return snd_pcm_uframes_t((ANow - ACard.StartNs) * Rate / 1'000'000'000);
}

void Pass(Card& ACard, const char* AFrames, std::size_t ABytes)
{
    const double at = double(ACard.StartNs + std::int64_t(ACard.Written) * 1'000'000'000 / Rate) / 1e9;
    const std::uint32_t frames = std::uint32_t(ABytes / FrameBytes);
    char header[12];
    std::memcpy(header, &at, 8);
    std::memcpy(header + 8, &frames, 4);
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(AFrames), ABytes}};
    std::size_t left = sizeof header + ABytes;
    while (left > 0) {  // the listener reads at once; a blocking pipe, written whole
        ssize_t wrote = writev(ACard.Listener, parts, 2);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        left -= std::size_t(wrote);
        for (iovec& part : parts) {
            const std::size_t taken = std::min(part.iov_len, std::size_t(wrote));
            part.iov_base = static_cast<char*>(part.iov_base) + taken;
            part.iov_len -= taken;
            wrote -= ssize_t(taken);
        }
    }
    ACard.Written += frames;
}

Card& Of(snd_pcm_ioplug_t* AIo) { return *static_cast<Card*>(AIo->private_data); }

int Start(snd_pcm_ioplug_t* AIo)
{
    Card& card = Of(AIo);
    card.StartNs = Now();
    card.Written = 0;
    card.Running = true;
    // Woken at the end of each period, a little after, so that a period's room is there.
    const std::int64_t period = std::int64_t(AIo->period_size) * 1'000'000'000 / Rate;
    const std::int64_t first = card.StartNs + period + 50'000;
    itimerspec timer {};
    timer.it_value = {time_t(first / 1'000'000'000), long(first % 1'000'000'000)};
    timer.it_interval = {time_t(period / 1'000'000'000), long(period % 1'000'000'000)};
    timerfd_settime(card.Timer, TFD_TIMER_ABSTIME, &timer, nullptr);
    std::vector<char> early;
    early.swap(card.BeforeStart);
    Pass(card, early.data(), early.size());
    return 0;
}

int Stop(snd_pcm_ioplug_t* AIo)
{
    Card& card = Of(AIo);
    card.Running = false;
    itimerspec off {};
    timerfd_settime(card.Timer, 0, &off, nullptr);
    return 0;
}

int Prepare(snd_pcm_ioplug_t* AIo)
{
    Stop(AIo);
    Of(AIo).BeforeStart.clear();
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* AIo)
{
    Card& card = Of(AIo);
    if (!card.Running)
        return 0;
    const snd_pcm_uframes_t played = PlayedBy(card, Now());
    if (played > card.Written)
        return -EPIPE;  // the card reached a frame that was not there
    return snd_pcm_sframes_t(played % AIo->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* AIo, const snd_pcm_channel_area_t* AAreas, snd_pcm_uframes_t AOffset,
                           snd_pcm_uframes_t AFrames)
{
    Card& card = Of(AIo);
    const char* frames = static_cast<const char*>(AAreas[0].addr) + AAreas[0].first / 8 + AOffset * AAreas[0].step / 8;
    if (card.Running)
        Pass(card, frames, AFrames * FrameBytes);
    else
        card.BeforeStart.insert(card.BeforeStart.end(), frames, frames + AFrames * FrameBytes);
    return snd_pcm_sframes_t(AFrames);
}

int PollRevents(snd_pcm_ioplug_t* AIo, struct pollfd*, unsigned int, unsigned short* ARevents)
{
    Card& card = Of(AIo);
    std::uint64_t expired = 0;
    [[maybe_unused]] const ssize_t read = ::read(card.Timer, &expired, sizeof expired);
    *ARevents = 0;
    if (!card.Running) {
        *ARevents = POLLOUT;
        return 0;
    }
    const snd_pcm_uframes_t played = PlayedBy(card, Now());
    // An underrun is found by the position, as the player writes next.
    if (played > card.Written || AIo->buffer_size - (card.Written - played) >= AIo->period_size)
        *ARevents = POLLOUT;
    return 0;
}

int Close(snd_pcm_ioplug_t* AIo)
{
    Card* card = &Of(AIo);
    close(card->Timer);
    close(card->Listener);
    delete card;
    return 0;
}

const snd_pcm_ioplug_callback_t Callbacks = [] {
    snd_pcm_ioplug_callback_t callbacks {};
    callbacks.start = Start;
    callbacks.stop = Stop;
    callbacks.pointer = Pointer;
    callbacks.transfer = Transfer;
    callbacks.close = Close;
    callbacks.prepare = Prepare;
    callbacks.poll_revents = PollRevents;
    return callbacks;
}();

int Constrain(snd_pcm_ioplug_t* AIo)
{
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    const unsigned format[] = {SND_PCM_FORMAT_S16_LE};
    for (const int failed : {snd_pcm_ioplug_set_param_list(AIo, SND_PCM_IOPLUG_HW_ACCESS, 2, access),
                             snd_pcm_ioplug_set_param_list(AIo, SND_PCM_IOPLUG_HW_FORMAT, 1, format),
                             snd_pcm_ioplug_set_param_minmax(AIo, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2),
                             snd_pcm_ioplug_set_param_minmax(AIo, SND_PCM_IOPLUG_HW_RATE, Rate, Rate),
                             snd_pcm_ioplug_set_param_minmax(AIo, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16 * FrameBytes, 1 << 20),
                             snd_pcm_ioplug_set_param_minmax(AIo, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024),
                             snd_pcm_ioplug_set_param_minmax(AIo, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 32 * FrameBytes, 4 << 20)})
        if (failed < 0)
            return failed;
    return 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(benchcard)
{
    const char* path = nullptr;
    bool exclusive = false;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (std::strcmp(id, "file") == 0)
            snd_config_get_string(entry, &path);
        else if (std::strcmp(id, "exclusive") == 0)
            exclusive = snd_config_get_bool(entry) > 0;
        else if (std::strcmp(id, "comment") != 0 && std::strcmp(id, "type") != 0 && std::strcmp(id, "hint") != 0)
            return -EINVAL;
    }
    if (!path || stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    auto* card = new Card;
    card->Listener = open(path, O_WRONLY | O_CLOEXEC);
    card->Timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (card->Listener < 0 || card->Timer < 0 || (exclusive && flock(card->Listener, LOCK_EX | LOCK_NB) != 0)) {
        const int error = exclusive && errno == EWOULDBLOCK ? -EBUSY : -errno;
        close(card->Listener);
        close(card->Timer);
        delete card;
        return error;
    }
    card->Io.version = SND_PCM_IOPLUG_VERSION;
    card->Io.name = "The bench's sound card";
    card->Io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    card->Io.poll_fd = card->Timer;
    card->Io.poll_events = POLLIN;
    card->Io.callback = &Callbacks;
    card->Io.private_data = card;
    int failed = snd_pcm_ioplug_create(&card->Io, name, stream, mode);
    if (failed < 0) {
        close(card->Listener);
        close(card->Timer);
        delete card;
        return failed;
    }
    failed = Constrain(&card->Io);
    if (failed < 0) {
        snd_pcm_ioplug_delete(&card->Io);
        return failed;
    }
    *pcmp = card->Io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(benchcard)

}  // extern "C"
