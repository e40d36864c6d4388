#include "audio/AudioDevice.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <SDL.h>
#include <alsa/asoundlib.h>

namespace {

// The output period asked of SDL's audio driver: short, and held without a single gap on a machine
// with every core busy. Through ALSA, with the thread that feeds the output at real-time priority,
// 64 frames (1.3 ms). Where real-time scheduling is refused, 256 (5.3 ms): a card wakes the thread
// at each period's end with one period still queued, so at normal priority a period is all the
// delay the thread may meet. With two busy processes on every core, 64 and 128 frames broke up in
// every run, 160 in one of three, 192 and 256 in none of six. 256 keeps a good millisecond more to
// spare than 192 and still starts a sound in under half the time a plain script takes (13 ms p50
// and 17 ms p99 against its 30 and 36; 10 and 12 ms at 192).
// Other drivers (the disk driver the tests use) keep 512 (10.7 ms). A device may give another
// period.
constexpr int RealTimeAlsaFrames = 64;
constexpr int NormalPriorityAlsaFrames = 256;
constexpr int OtherDriversFrames = 512;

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

class SdlAudioDevice : public AudioDevice {
public:
    /// Made once SDL's audio subsystem is up, which it shuts down again as it goes.
    SdlAudioDevice(FillFunction AFill, void* AUser) : FFill(AFill), FUser(AUser) {}
    ~SdlAudioDevice() override
    {
        if (FDevice)
            SDL_CloseAudioDevice(FDevice);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    /// ALengthened: the period asked for is longer than real-time scheduling would allow.
    bool Open(SDL_AudioSpec AWanted, bool ALengthened)
    {
        AWanted.callback = FillFromSdl;
        AWanted.userdata = this;
        SDL_AudioSpec obtained {};
        FDevice = SDL_OpenAudioDevice(
            nullptr, 0, &AWanted, &obtained,
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (!FDevice)
            return false;
        FRate = obtained.freq;
        FChannels = obtained.channels;
        FPeriod = obtained.samples;
        FLengthened = ALengthened;
        SDL_PauseAudioDevice(FDevice, 0);
        return true;
    }

    void Lock() override { SDL_LockAudioDevice(FDevice); }
    void Unlock() override { SDL_UnlockAudioDevice(FDevice); }
    bool Gone() override { return SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED; }

    std::string Note() const override
    {
        if (!FLengthened)
            return {};
        const double milliseconds = 1000.0 * FPeriod / FRate;
        char note[400];
        std::snprintf(note, sizeof note,
                      "real-time scheduling was refused, so the audio output runs at normal priority with a "
                      "period of %d frames (%.1f ms) in place of %d, to hold up on a busy machine; for sounds "
                      "that start sooner run RealtimeKit (rtkit), or allow your user a real-time priority (rtprio "
                      "in /etc/security/limits.conf)",
                      FPeriod, milliseconds, RealTimeAlsaFrames);
        return note;
    }

private:
    static void SDLCALL FillFromSdl(void* AUser, Uint8* AStream, int ALength)
    {
        auto* self = static_cast<SdlAudioDevice*>(AUser);
        if (!std::exchange(self->FRaised, true))  // SDL starts a thread of its own for each device
            RaiseThisThread();
        self->FFill(self->FUser, reinterpret_cast<float*>(AStream), std::size_t(ALength) / sizeof(float));
    }

    FillFunction FFill;
    void* FUser;
    SDL_AudioDeviceID FDevice = 0;
    int FPeriod = 0;
    bool FLengthened = false;  // a longer period than real-time would allow, for lack of it
    bool FRaised = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const std::string& ADriver, int ARate, int AChannels,
                                                AudioDevice::FillFunction AFill, void* AUser, std::string& AWhyNot)
{
    // This one driver, whatever else SDL_AUDIODRIVER names: the rest are tried by the caller.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, ADriver.c_str(), SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the program's own
    // A short period needs a thread that is not kept waiting: SDL asks for real-time scheduling
    // for the thread that feeds the output, directly or through RealtimeKit.
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tavrino");  // as the desktop's mixer shows it
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Sounds");
    snd_lib_error_set_handler(KeepAlsaError);  // the library SDL loads is this one
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted {};
        wanted.freq = ARate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = Uint8(AChannels);
        const char* driver = SDL_GetCurrentAudioDriver();
        const bool alsa = driver && std::string(driver) == "alsa";
        const bool lengthened = alsa && !AudioDevice::RealTimeAllowed();
        const int frames = !alsa ? OtherDriversFrames : lengthened ? NormalPriorityAlsaFrames : RealTimeAlsaFrames;
        wanted.samples = Uint16(frames);
        auto device = std::make_unique<SdlAudioDevice>(AFill, AUser);
        if (device->Open(wanted, lengthened))
            return device;
    }
    AWhyNot = SDL_GetError();  // SDL keeps it while its subsystem shuts down
    std::lock_guard lock(AlsaSaidMutex);
    if (!AlsaSaid.empty())
        AWhyNot += "; ALSA: " + AlsaSaid;
    return nullptr;
}
