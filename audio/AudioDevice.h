#pragma once
/// An open audio output: float samples, interleaved, pulled from the sound output on a thread of
/// the device's own. On Linux, a PulseAudio stream of our own, where a sound server answers on
/// the native protocol (PulseAudio itself, or PipeWire's server for its clients), and an ALSA
/// device of our own, straight to the card; on Windows, a WASAPI stream of our own; and SDL2's
/// output for the drivers SDL_AUDIODRIVER names besides those (SDL's disk driver in the tests).

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class AudioDevice {
public:
    /// Fills ASamples samples at AOut, silence where there is nothing to play. Called with the
    /// device locked: on the device's thread, at real-time priority where the system allows, and
    /// from Refill on the caller's.
    using FillFunction = void (*)(void* AUser, float* AOut, std::size_t ASamples);

    /// No device holds more than this ahead of the output, so a sound this much of which is ready
    /// can be switched to without a gap.
    static constexpr auto MostHeldAhead = std::chrono::milliseconds(100);

    virtual ~AudioDevice() = default;

    int Rate() const { return FRate; }
    int Channels() const { return FChannels; }

    /// While locked, the device's thread does not fill.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    /// True once the output has gone away (an unplugged headset, a sound server that stopped):
    /// nothing more is heard from this device.
    virtual bool Gone() = 0;
    /// Under the lock: how many of the samples last handed by the fill function the device holds
    /// still to be played, to be filled again by Refill. None for a device that holds no more than
    /// one short period ahead.
    virtual std::size_t HeldAhead() { return 0; }
    /// Under the lock, after what the fill function plays has changed: what the device holds
    /// ahead of the output (HeldAhead) is filled again from now, so the change is heard at once. A
    /// device that holds no more than one short period ahead has nothing to do.
    virtual void Refill() {}
    /// Under the lock, once the output has been idle a while: the device takes no more samples,
    /// wakes nothing and leaves the sound card free to sleep, and the next Refill starts it again
    /// at once. False where a device cannot idle so and is to be closed instead.
    virtual bool Idle() { return false; }

    /// What the device would have the user know once about how it runs, as a line to write to
    /// standard error; empty when it runs as it should.
    virtual std::string Note() const { return {}; }

    /// Real-time scheduling for the calling thread, which a short period needs on a busy machine,
    /// where the system allows it (to root, within a user's rtprio limit, or given by RealtimeKit);
    /// a raised priority is the next best. A thread that already runs real-time is left as it is.
    /// False when neither could be had.
    static bool RaiseThisThread();
    /// Whether a thread of this process is given real-time scheduling: asked once, on a thread of
    /// its own, so that a device can pick its period before it opens.
    static bool RealTimeAllowed();

protected:
    int FRate = 0;
    int FChannels = 0;
};

class PulseConnection;

/// Opens the default output, and keeps between opens what the next one needs: the connection to
/// a sound server, and whether a server has answered. Used by one thread, the one that opens;
/// outlives every device it opens, and that thread.
class AudioDevices {
public:
    AudioDevices();
    ~AudioDevices();
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;

    /// The output, as close to ARate and AChannels as it goes, playing at once. Null when there
    /// is none, with AWhyNot saying what the system answered. A wait on a sound server is over
    /// after a few seconds, and at once when AStop is asked to stop.
    std::unique_ptr<AudioDevice> Open(int ARate, int AChannels, AudioDevice::FillFunction AFill, void* AUser,
                                      std::stop_token AStop, std::string& AWhyNot);

    /// Where a sound server is tried among SDL's drivers.
    static constexpr const char* SoundServer = "sound server";
    /// Where ALSA is tried: SDL's name for it, and our own output.
    static constexpr const char* Alsa = "alsa";
    /// Where WASAPI is tried: SDL's name for it, and our own output.
    static constexpr const char* Wasapi = "wasapi";
    /// In the order SDL_AUDIODRIVER names them, SoundServer for SDL's drivers for a server; without
    /// it, the system's own: on Linux the server, then ALSA; on Windows, WASAPI.
    static std::vector<std::string> Drivers();

private:
    // The system's own part, in AudioDevicesLinux.cpp and AudioDevicesWindows.cpp.
    /// What is tried where SDL_AUDIODRIVER names nothing.
    static std::vector<std::string> SystemDrivers();
    /// The output tried for SDL's driver ADriver: one of our own in its place, or ADriver itself.
    static std::string InPlaceOf(const std::string& ADriver);
    /// Opens ADriver where it is one of the system's own outputs; AOwn false where it is not, for
    /// SDL to open. ALast: no other output is to be tried after this one.
    std::unique_ptr<AudioDevice> OpenOwn(const std::string& ADriver, int ARate, int AChannels,
                                         AudioDevice::FillFunction AFill, void* AUser, std::stop_token AStop,
                                         bool& AOwn, bool& ALast, std::string& AWhyNot);

    std::shared_ptr<PulseConnection> FServer;
    bool FServerAnswered = false;
};

/// The kinds, for AudioDevices to choose between. A server's connection is made in AServer
/// where there is none or the one before has failed, and kept there. AServerThere is false when
/// no server took the connection at all.
std::unique_ptr<AudioDevice> OpenPulseAudioDevice(std::shared_ptr<PulseConnection>& AServer, int ARate,
                                                  int AChannels, AudioDevice::FillFunction AFill, void* AUser,
                                                  std::stop_token AStop, bool& AServerThere, std::string& AWhyNot);
/// ALSA's device named by AUDIODEV, or its default.
std::unique_ptr<AudioDevice> OpenAlsaAudioDevice(int ARate, int AChannels, AudioDevice::FillFunction AFill,
                                                 void* AUser, std::string& AWhyNot);
/// The system's default output through WASAPI, in shared mode, in its mix format.
std::unique_ptr<AudioDevice> OpenWasapiAudioDevice(AudioDevice::FillFunction AFill, void* AUser, std::string& AWhyNot);
/// ADriver is one of SDL's, never one that one of ours stands in for.
std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const std::string& ADriver, int ARate, int AChannels,
                                                AudioDevice::FillFunction AFill, void* AUser, std::string& AWhyNot);
