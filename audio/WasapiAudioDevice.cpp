// A shared-mode WASAPI stream on Windows' default output, event-driven, in the engine's own mix
// format, with the shortest period the engine grants. A new sound starts at once, as a sound
// server's stream does when written over: the stream is stopped, what it has queued is dropped
// (Reset), the whole buffer is filled from the new sound, and it starts again. SDL's driver for
// WASAPI plays out what it has queued first, and has no way to drop it.
//
// COM runs in the multithreaded apartment, entered on the output's own thread, so the stream may
// be restarted from the thread that switches sounds (Refill) as well.

#include "audio/AudioDevice.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Without an event for this long, a stream that should be playing is asked whether its device is
// still there: a driver that stops signalling without telling is found out.
constexpr DWORD LookAgainMilliseconds = 2000;

std::string Failed(const char* AWhat, HRESULT AResult)
{
    char why[320];
    switch (AResult) {
    case HRESULT(0x80070490):  // E_NOTFOUND: no output at all
        std::snprintf(why, sizeof why, "Windows has no sound output; connect or enable one in the Sound settings");
        break;
    case AUDCLNT_E_DEVICE_IN_USE:
        std::snprintf(why, sizeof why, "the sound output is held by another program in exclusive mode; close that "
                                       "program, or untick \"Allow applications to take exclusive control\" in the "
                                       "output's Sound properties");
        break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        std::snprintf(why, sizeof why, "the Windows Audio service is not running; start it in Services");
        break;
    default:
        std::snprintf(why, sizeof why, "WASAPI: %s failed (0x%08lX)", AWhat, static_cast<unsigned long>(AResult));
    }
    return why;
}

// Hears what Windows tells of the device: the default output changed (headphones plugged in), the
// device gone, or the session cut off. Each ends this stream, so that the next sound opens the
// output that is the default then. Held by COM as long as Windows holds it, and so is what it marks.
// A COM object is deleted by its own Release, never through an interface, whose destructors COM
// leaves non-virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DeviceWatch final : public IMMNotificationClient, public IAudioSessionEvents {
public:
    DeviceWatch(std::shared_ptr<std::atomic<bool>> AGone, std::wstring ADevice)
        : FGone(std::move(AGone)), FDevice(std::move(ADevice)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --FReferences;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AId, void** AOut) override
    {
        if (AId == __uuidof(IUnknown) || AId == __uuidof(IMMNotificationClient))
            *AOut = static_cast<IMMNotificationClient*>(this);
        else if (AId == __uuidof(IAudioSessionEvents))
            *AOut = static_cast<IAudioSessionEvents*>(this);
        else {
            *AOut = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow AFlow, ERole ARole, LPCWSTR) override
    {
        if (AFlow == eRender && ARole == eConsole)
            *FGone = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR ADevice, DWORD AState) override
    {
        if (AState != DEVICE_STATE_ACTIVE && ADevice && FDevice == ADevice)
            *FGone = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR ADevice) override
    {
        if (ADevice && FDevice == ADevice)
            *FGone = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override
    {
        *FGone = true;  // the device removed, the format changed, the server gone
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState) override { return S_OK; }

private:
    std::atomic<ULONG> FReferences = 1;
    std::shared_ptr<std::atomic<bool>> FGone;
    std::wstring FDevice;
};
#pragma GCC diagnostic pop

bool IsFloat(const WAVEFORMATEX& AFormat)
{
    if (AFormat.wBitsPerSample != 32)
        return false;
    if (AFormat.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    return AFormat.wFormatTag == WAVE_FORMAT_EXTENSIBLE && AFormat.cbSize >= 22
        && reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(AFormat).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

class WasapiAudioDevice : public AudioDevice {
public:
    WasapiAudioDevice(FillFunction AFill, void* AUser)
        : FFill(AFill), FUser(AUser), FStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          FWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    ~WasapiAudioDevice() override
    {
        if (FThread.joinable()) {
            SetEvent(FStop);
            FThread.join();
        }
        CloseHandle(FStop);
        CloseHandle(FWake);
    }

    bool Open(std::string& AWhyNot)
    {
        std::promise<bool> opened;
        std::future<bool> open = opened.get_future();
        FThread = std::thread([this, &opened, &AWhyNot] { Run(opened, AWhyNot); });
        if (open.get())
            return true;
        FThread.join();
        return false;
    }

    void Lock() override { FMutex.lock(); }
    void Unlock() override { FMutex.unlock(); }

    // A stopped stream is never called back, so only asking it tells that its device went away
    // while the output idled (a sound server restarted under Wine, Windows' audio service
    // restarted); found only as the next sound starts on it, that sound would not be heard.
    bool Gone() override
    {
        if (FIdle && !*FGone) {
            std::lock_guard lock(FMutex);
            UINT32 queued = 0;
            if (FIdle && FClient)
                Check(FClient->GetCurrentPadding(&queued));
        }
        return *FGone;
    }

    // What the stream has queued and not yet played, which Refill drops: a sound cut off was being
    // heard where that begins, not where the last samples handed to the stream end.
    std::size_t HeldAhead() override
    {
        UINT32 queued = 0;
        if (*FGone || FIdle || !FClient || FAILED(FClient->GetCurrentPadding(&queued)))
            return 0;
        return std::size_t(queued) * std::size_t(FChannels);
    }

    // What the stream has queued is dropped and the buffer filled again from now. Stopping and
    // starting leaves the device running in Windows' engine, so the new sound is heard from the
    // engine's next period.
    void Refill() override
    {
        if (*FGone)
            return;
        if (!FIdle)
            Check(FClient->Stop());
        Check(FClient->Reset());
        Fill(FBufferFrames);
        Check(FClient->Start());
        FIdle = false;
        SetEvent(FWake);  // the output's thread waits on events again
    }

    // Stopped, the stream takes nothing and wakes no thread, and Windows' engine may let the
    // device sleep; it stays open, so the next sound is one Start away, where opening the stream
    // anew takes a lookup of the default output, an activation and the engine's set-up (under
    // Wine tens to hundreds of milliseconds).
    bool Idle() override
    {
        if (!*FGone && !FIdle)
            Check(FClient->Stop());
        FIdle = true;
        return true;
    }

    std::string Note() const override
    {
        if (FRaised)
            return {};
        return "the sound output's thread could be given neither the Multimedia Class Scheduler's \"Pro Audio\" "
               "class nor a high priority, so sounds may break up on a busy machine; check that the service "
               "\"MMCSS\" is running";
    }

private:
    void Run(std::promise<bool>& AOpened, std::string& AWhyNot)
    {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        FRaised = RaiseThisThread();
        bool open = SUCCEEDED(com);
        if (!open)
            AWhyNot = Failed("starting COM", com);
        else {
            std::lock_guard lock(FMutex);
            open = Start(AWhyNot);
        }
        AOpened.set_value(open);  // AWhyNot is the opener's no longer
        if (open)
            Feed();
        Release();
        if (SUCCEEDED(com))
            CoUninitialize();
    }

    // Under the lock: the stream, playing.
    bool Start(std::string& AWhyNot)
    {
        HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&FDevices));
        if (FAILED(result)) {
            AWhyNot = Failed("listing the sound outputs", result);
            return false;
        }
        result = FDevices->GetDefaultAudioEndpoint(eRender, eConsole, &FDevice);
        if (FAILED(result)) {
            AWhyNot = Failed("finding the default sound output", result);
            return false;
        }
        LPWSTR id = nullptr;
        std::wstring device;
        if (SUCCEEDED(FDevice->GetId(&id))) {
            device = id;
            CoTaskMemFree(id);
        }
        FWatch = new DeviceWatch(FGone, device);
        if (FAILED(FDevices->RegisterEndpointNotificationCallback(FWatch)))
            FDevices.Reset();  // nothing to unregister
        result = Initialize();
        if (FAILED(result)) {
            AWhyNot = Failed("setting up a shared-mode stream", result);
            return false;
        }
        result = FClient->GetService(IID_PPV_ARGS(&FRender));
        if (SUCCEEDED(result))
            result = FClient->SetEventHandle(FWake);
        if (SUCCEEDED(result))
            result = FClient->GetBufferSize(&FBufferFrames);
        if (FAILED(result)) {
            AWhyNot = Failed("starting the stream", result);
            return false;
        }
        ShowInMixer();
        Fill(FBufferFrames);
        result = FClient->Start();
        if (FAILED(result)) {
            AWhyNot = Failed("starting the stream", result);
            return false;
        }
        return true;
    }

    // The smallest period Windows' engine grants through IAudioClient3 (a few milliseconds on most
    // drivers of Windows 10 and 11); else the device's own period. Under Wine the first says it is
    // not there (E_NOTIMPL), and the second is granted 30 ms whatever is asked.
    HRESULT Initialize()
    {
        HRESULT result = FDevice->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, &FClient);
        WAVEFORMATEX* mix = nullptr;
        if (SUCCEEDED(result))
            result = FClient->GetMixFormat(&mix);
        if (FAILED(result))
            return result;
        const std::unique_ptr<WAVEFORMATEX, decltype(&CoTaskMemFree)> kept(mix, CoTaskMemFree);
        FRate = int(mix->nSamplesPerSec);
        FChannels = int(mix->nChannels);
        // Shared mode's mix format is float on every Windows since Vista; any other is asked for
        // as float, which the engine converts.
        WAVEFORMATEXTENSIBLE floats {};
        WAVEFORMATEX* format = mix;
        DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
        if (!IsFloat(*mix)) {
            floats.Format = {WAVE_FORMAT_EXTENSIBLE, mix->nChannels, mix->nSamplesPerSec,
                             mix->nSamplesPerSec * mix->nChannels * 4u, WORD(mix->nChannels * 4u), 32, 22};
            floats.Samples.wValidBitsPerSample = 32;
            floats.dwChannelMask = mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE
                                     ? reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->dwChannelMask : 0;
            floats.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
            format = &floats.Format;
            flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
        } else if (ComPtr<IAudioClient3> three; SUCCEEDED(FClient.As(&three))) {
            UINT32 standard = 0, fundamental = 0, shortest = 0, longest = 0;
            if (SUCCEEDED(three->GetSharedModeEnginePeriod(format, &standard, &fundamental, &shortest, &longest))
                && SUCCEEDED(three->InitializeSharedAudioStream(flags, shortest, format, nullptr)))
                return S_OK;
            // A client whose set-up failed is not set up again: a fresh one for the plain way.
            FClient.Reset();
            result = FDevice->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, &FClient);
            if (FAILED(result))
                return result;
        }
        REFERENCE_TIME period = 0, shortest = 0;
        FClient->GetDevicePeriod(&period, &shortest);
        return FClient->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, period, 0, format, nullptr);
    }

    // As "Tavrino" in the volume mixer, whatever the program's file is called; and heard of when
    // the session is cut off.
    void ShowInMixer()
    {
        if (FAILED(FClient->GetService(IID_PPV_ARGS(&FSession))))
            return;
        FSession->SetDisplayName(L"Tavrino", nullptr);
        if (FAILED(FSession->RegisterAudioSessionNotification(FWatch)))
            FSession.Reset();
    }

    // The output's thread: tops the stream up at each event until the device closes.
    void Feed()
    {
        const HANDLE events[] = {FStop, FWake};
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(2, events, FALSE, FIdle ? INFINITE : LookAgainMilliseconds);
            if (woken == WAIT_OBJECT_0)
                return;
            std::lock_guard lock(FMutex);
            if (FIdle || *FGone)
                continue;
            UINT32 queued = 0;
            if (Check(FRender ? FClient->GetCurrentPadding(&queued) : E_POINTER) && queued < FBufferFrames)
                Fill(FBufferFrames - queued);
        }
    }

    // Under the lock: AFrames more from the fill function.
    void Fill(UINT32 AFrames)
    {
        BYTE* data = nullptr;
        if (AFrames == 0 || !Check(FRender->GetBuffer(AFrames, &data)))
            return;
        FFill(FUser, reinterpret_cast<float*>(data), std::size_t(AFrames) * std::size_t(FChannels));
        Check(FRender->ReleaseBuffer(AFrames, 0));
    }

    // A stream that fails has nothing more to play: most often its device has gone
    // (AUDCLNT_E_DEVICE_INVALIDATED), and the next sound opens the output that is there then.
    bool Check(HRESULT AResult)
    {
        if (FAILED(AResult))
            *FGone = true;
        return SUCCEEDED(AResult);
    }

    void Release()
    {
        std::lock_guard lock(FMutex);
        if (FClient && !*FGone)
            FClient->Stop();
        if (FSession)
            FSession->UnregisterAudioSessionNotification(FWatch);
        if (FDevices)
            FDevices->UnregisterEndpointNotificationCallback(FWatch);
        if (FWatch)
            FWatch->Release();
        FSession.Reset();
        FRender.Reset();
        FClient.Reset();
        FDevice.Reset();
        FDevices.Reset();
    }

    FillFunction FFill;
    void* FUser;
    HANDLE FStop;  // the device closing
    HANDLE FWake;  // the stream has room, or has been started again
    std::mutex FMutex;
    std::shared_ptr<std::atomic<bool>> FGone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> FIdle = false;
    bool FRaised = true;
    ComPtr<IMMDeviceEnumerator> FDevices;
    ComPtr<IMMDevice> FDevice;
    ComPtr<IAudioClient> FClient;
    ComPtr<IAudioRenderClient> FRender;
    ComPtr<IAudioSessionControl> FSession;
    DeviceWatch* FWatch = nullptr;
    UINT32 FBufferFrames = 0;
    std::thread FThread;
};

}  // namespace

std::unique_ptr<AudioDevice> OpenWasapiAudioDevice(AudioDevice::FillFunction AFill, void* AUser, std::string& AWhyNot)
{
    auto device = std::make_unique<WasapiAudioDevice>(AFill, AUser);
    if (!device->Open(AWhyNot))
        return nullptr;
    return device;
}
