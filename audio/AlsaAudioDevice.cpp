#include "audio/AudioDevice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace {

// The output period: short, and held without a single gap on a machine with every core busy. With
// the thread that feeds the card at real-time priority, 64 frames (1.3 ms). Where real-time
// scheduling is refused, 256 (5.3 ms): a card wakes the thread at each period's end with one period
// still queued, so at normal priority a period is all the delay the thread may meet. With two busy
// processes on every core, 64 and 128 frames broke up in every run, 160 in one of three, 192 and
// 256 in none of six. 256 keeps a good millisecond more to spare than 192 and still starts a sound
// in under half the time a plain script takes (13 ms p50 and 17 ms p99 against its 30 and 36; 10
// and 12 ms at 192). A card may give another period.
constexpr snd_pcm_uframes_t RealTimeFrames = 64;
constexpr snd_pcm_uframes_t NormalPriorityFrames = 256;
constexpr unsigned Periods = 2;
// How long the thread waits on a card that has stopped taking frames before it looks again whether
// it is to stop: the longest a close can take.
constexpr int LookAgainMilliseconds = 100;

// The ALSA library writes each step of a failed open to standard error, eight lines for a
// missing card. Its last word is kept instead, for the one message that says there is no output.
std::mutex AlsaSaidMutex;
std::string AlsaSaid;

void KeepAlsaError(const char*, int, const char*, int, const char* AFormat, ...)
{
    char said[256];
    va_list arguments;
    va_start(arguments, AFormat);
    std::vsnprintf(said, sizeof said, AFormat, arguments);
    va_end(arguments);
    std::lock_guard lock(AlsaSaidMutex);
    AlsaSaid = said;
}

// The sample formats taken, best first: the output's own, then what cards opened without ALSA's
// conversion (hw:) commonly take.
constexpr snd_pcm_format_t Formats[] = {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S32, SND_PCM_FORMAT_S16};

template <typename Sample>
void Convert(const float* AFrom, std::size_t ASamples, void* ATo, double AFullScale)
{
    auto* to = static_cast<Sample*>(ATo);
    for (std::size_t i = 0; i < ASamples; ++i)
        to[i] = Sample(std::lrint(std::clamp(double(AFrom[i]), -1.0, 1.0) * AFullScale));
}

class AlsaAudioDevice : public AudioDevice {
public:
    AlsaAudioDevice(FillFunction AFill, void* AUser) : FFill(AFill), FUser(AUser) {}
    ~AlsaAudioDevice() override
    {
        if (FThread.joinable()) {
            FThread.request_stop();
            FThread.join();
        }
        if (FPcm) {
            snd_pcm_drop(FPcm);
            snd_pcm_close(FPcm);
        }
    }

    /// AName: the ALSA device. ALengthened: the period asked for is longer than real-time
    /// scheduling would allow.
    bool Open(const char* AName, int ARate, int AChannels, bool ALengthened, std::string& AWhyNot)
    {
        FName = AName;
        FLengthened = ALengthened;
        const int failed = snd_pcm_open(&FPcm, AName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (failed < 0) {
            FPcm = nullptr;
            // A card played to straight is one program's at a time: most often the other is a
            // second Tavrino, for a second device, on the same card.
            AWhyNot = failed == -EBUSY ? "ALSA device '" + FName + "' is in use by another program, and a sound card "
                                         "played to straight is one program's at a time: give each program a card "
                                         "of its own (ALSA_CARD), or play through a sound server"
                                       : Failed("cannot be opened", failed);
            return false;
        }
        if (!SetUp(ARate, AChannels, ALengthened ? NormalPriorityFrames : RealTimeFrames, AWhyNot))
            return false;
        FFloats.resize(FPeriod * snd_pcm_uframes_t(FChannels));
        FBytes.resize(std::size_t(snd_pcm_frames_to_bytes(FPcm, snd_pcm_sframes_t(FPeriod))));
        FThread = std::jthread([this](std::stop_token AStop) { Run(AStop); });
        pthread_setname_np(FThread.native_handle(), "tavrino-output");
        return true;
    }

    void Lock() override { FMutex.lock(); }
    void Unlock() override { FMutex.unlock(); }
    bool Gone() override { return FGone; }

    std::string Note() const override
    {
        if (!FLengthened)
            return {};
        const double milliseconds = 1000.0 * double(FPeriod) / FRate;
        char note[400];
        std::snprintf(note, sizeof note,
                      "real-time scheduling was refused, so the audio output runs at normal priority with a "
                      "period of %lu frames (%.1f ms) in place of %lu, to hold up on a busy machine; for sounds "
                      "that start sooner run RealtimeKit (rtkit), or allow your user a real-time priority (rtprio "
                      "in /etc/security/limits.conf)",
                      static_cast<unsigned long>(FPeriod), milliseconds, static_cast<unsigned long>(RealTimeFrames));
        return note;
    }

private:
    std::string Failed(const char* AWhat, int AError) const
    {
        return "ALSA device '" + FName + "' " + AWhat + ": " + snd_strerror(AError);
    }

    bool SetUp(int ARate, int AChannels, snd_pcm_uframes_t AFrames, std::string& AWhyNot)
    {
        snd_pcm_hw_params_t* hardware = nullptr;
        snd_pcm_hw_params_alloca(&hardware);
        snd_pcm_hw_params_any(FPcm, hardware);
        unsigned channels = unsigned(AChannels);
        unsigned rate = unsigned(ARate);
        snd_pcm_uframes_t period = AFrames;
        snd_pcm_uframes_t buffer = AFrames * Periods;
        int failed = snd_pcm_hw_params_set_access(FPcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (failed == 0) {
            const auto* format = std::find_if(std::begin(Formats), std::end(Formats), [&](snd_pcm_format_t AFormat) {
                return snd_pcm_hw_params_test_format(FPcm, hardware, AFormat) == 0;
            });
            FFormat = format == std::end(Formats) ? SND_PCM_FORMAT_UNKNOWN : *format;
            failed = snd_pcm_hw_params_set_format(FPcm, hardware, FFormat);
        }
        if (failed == 0)
            failed = snd_pcm_hw_params_set_channels_near(FPcm, hardware, &channels);
        if (failed == 0)
            failed = snd_pcm_hw_params_set_rate_near(FPcm, hardware, &rate, nullptr);
        if (failed == 0)
            failed = snd_pcm_hw_params_set_period_size_near(FPcm, hardware, &period, nullptr);
        if (failed == 0)
            failed = snd_pcm_hw_params_set_buffer_size_near(FPcm, hardware, &buffer);
        if (failed == 0)
            failed = snd_pcm_hw_params(FPcm, hardware);
        if (failed < 0) {
            AWhyNot = Failed("cannot be set up to play", failed);
            return false;
        }
        snd_pcm_hw_params_get_period_size(hardware, &FPeriod, nullptr);
        FRate = int(rate);
        FChannels = int(channels);

        // Woken once a period has room; playing from the first frame written, so a sound opened
        // for starts as soon as its first period is in.
        snd_pcm_sw_params_t* software = nullptr;
        snd_pcm_sw_params_alloca(&software);
        snd_pcm_sw_params_current(FPcm, software);
        failed = snd_pcm_sw_params_set_avail_min(FPcm, software, FPeriod);
        if (failed == 0)
            failed = snd_pcm_sw_params_set_start_threshold(FPcm, software, 1);
        if (failed == 0)
            failed = snd_pcm_sw_params(FPcm, software);
        if (failed < 0) {
            AWhyNot = Failed("refused its start settings", failed);
            return false;
        }
        return true;
    }

    // The thread that feeds the card, a period at a time.
    void Run(std::stop_token AStop)
    {
        RaiseThisThread();
        while (!AStop.stop_requested() && Write(AStop, Fill())) {
        }
        SDL_TLSCleanup();  // SDL keeps per-thread state for threads it did not start, too
    }

    // The next period, in the card's format.
    const void* Fill()
    {
        {
            std::lock_guard lock(FMutex);
            FFill(FUser, FFloats.data(), FFloats.size());
        }
        switch (FFormat) {
        case SND_PCM_FORMAT_S32:
            Convert<std::int32_t>(FFloats.data(), FFloats.size(), FBytes.data(), 2147483647.0);
            return FBytes.data();
        case SND_PCM_FORMAT_S16:
            Convert<std::int16_t>(FFloats.data(), FFloats.size(), FBytes.data(), 32767.0);
            return FBytes.data();
        default:
            return FFloats.data();
        }
    }

    // False once the card has gone (unplugged, or failing beyond what a restart mends).
    bool Write(const std::stop_token& AStop, const void* AFrames)
    {
        const auto* bytes = static_cast<const char*>(AFrames);
        snd_pcm_uframes_t written = 0;
        while (written < FPeriod && !AStop.stop_requested()) {
            snd_pcm_sframes_t done =
                snd_pcm_writei(FPcm, bytes + snd_pcm_frames_to_bytes(FPcm, snd_pcm_sframes_t(written)), FPeriod - written);
            if (done == -EAGAIN)
                done = std::min(snd_pcm_wait(FPcm, LookAgainMilliseconds), 0);
            // An underrun (the thread held up longer than what was queued), or the system's
            // suspend: the card starts again from the next frame.
            if (done < 0 && snd_pcm_recover(FPcm, int(done), 1) < 0) {
                FGone = true;
                return false;
            }
            if (done > 0)
                written += snd_pcm_uframes_t(done);
        }
        return true;
    }

    FillFunction FFill;
    void* FUser;
    std::string FName;
    snd_pcm_t* FPcm = nullptr;
    snd_pcm_format_t FFormat = SND_PCM_FORMAT_FLOAT;
    snd_pcm_uframes_t FPeriod = 0;
    bool FLengthened = false;  // a longer period than real-time would allow, for lack of it
    std::vector<float> FFloats;
    std::vector<char> FBytes;
    std::mutex FMutex;
    std::atomic<bool> FGone = false;
    std::jthread FThread;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenAlsaAudioDevice(int ARate, int AChannels, AudioDevice::FillFunction AFill,
                                                 void* AUser, std::string& AWhyNot)
{
    // AUDIODEV names a device, as it does for SDL's programs and sox; otherwise ALSA's default.
    const char* named = std::getenv("AUDIODEV");
    const char* name = named && *named ? named : "default";
    snd_lib_error_set_handler(KeepAlsaError);
    {
        std::lock_guard lock(AlsaSaidMutex);
        AlsaSaid.clear();
    }
    auto device = std::make_unique<AlsaAudioDevice>(AFill, AUser);
    if (device->Open(name, ARate, AChannels, !AudioDevice::RealTimeAllowed(), AWhyNot))
        return device;
    std::lock_guard lock(AlsaSaidMutex);
    if (!AlsaSaid.empty())
        AWhyNot += "; ALSA: " + AlsaSaid;
    return nullptr;
}
