#include "audio/AudioDevice.h"

#include <string>
#include <utility>

#include <SDL.h>

namespace {

// The output period asked of SDL's drivers (the disk driver the tests use): 512 frames (10.7 ms).
// A driver may give another.
constexpr int Frames = 512;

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

    bool Open(SDL_AudioSpec AWanted)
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
        SDL_PauseAudioDevice(FDevice, 0);
        return true;
    }

    void Lock() override { SDL_LockAudioDevice(FDevice); }
    void Unlock() override { SDL_UnlockAudioDevice(FDevice); }
    bool Gone() override { return SDL_GetAudioDeviceStatus(FDevice) == SDL_AUDIO_STOPPED; }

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
    bool FRaised = false;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const std::string& ADriver, int ARate, int AChannels,
                                                AudioDevice::FillFunction AFill, void* AUser, std::string& AWhyNot)
{
    // This one driver, whatever else SDL_AUDIODRIVER names: the rest are tried by the caller.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, ADriver.c_str(), SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C stays the program's own
    // SDL asks for real-time scheduling for the thread that feeds the output, directly or through
    // RealtimeKit.
    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tavrino");  // as a mixer would show it
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Sounds");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec wanted {};
        wanted.freq = ARate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = Uint8(AChannels);
        wanted.samples = Uint16(Frames);
        auto device = std::make_unique<SdlAudioDevice>(AFill, AUser);
        if (device->Open(wanted))
            return device;
    }
    AWhyNot = SDL_GetError();  // SDL keeps it while its subsystem shuts down
    return nullptr;
}
