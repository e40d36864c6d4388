// The least a player can do through WASAPI, to show what is left to a real one: a shared-mode
// stream started once and kept running, event-driven at the smallest period the engine grants,
// every sound decoded into memory in the mix format before the first byte, and on each code what
// the stream holds ahead dropped (Stop, Reset) and the tone written and started at once.
// Usage: wasapi_floor_player [PORT], in a folder of 48 kHz mono sounds named after their codes
// (the bench's tones; COM1 by default).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <sndfile.h>

#include "bench/ComLine.h"

namespace {

void Check(HRESULT AResult, const char* AWhat)
{
    if (FAILED(AResult)) {
        std::fprintf(stderr, "wasapi_floor_player: %s failed (0x%08lx)\n", AWhat, static_cast<unsigned long>(AResult));
        std::exit(1);
    }
}

// A mono file at the mix rate, in every one of the mix's channels.
std::vector<float> Load(const std::string& APath, const WAVEFORMATEX& AMix)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(APath.c_str(), SFM_READ, &info);
    if (!file || info.channels != 1 || info.samplerate != int(AMix.nSamplesPerSec)) {
        std::fprintf(stderr, "wasapi_floor_player: %s is not a mono file at %lu Hz\n", APath.c_str(),
                     static_cast<unsigned long>(AMix.nSamplesPerSec));
        std::exit(1);
    }
    std::vector<float> mono(std::size_t(info.frames)), frames;
    sf_readf_float(file, mono.data(), info.frames);
    sf_close(file);
    for (float sample : mono)
        frames.insert(frames.end(), AMix.nChannels, sample);
    return frames;
}

bool IsFloat(const WAVEFORMATEX& AFormat)
{
    if (AFormat.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    return AFormat.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(AFormat).SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

struct Output {
    IAudioClient* Client = nullptr;
    IAudioRenderClient* Render = nullptr;
    UINT32 BufferFrames = 0;
    WORD Channels = 0;
    std::mutex Lock;
    const std::vector<float>* Sound = nullptr;
    std::size_t Position = 0;  // in samples

    // Writes as much as the stream has room for: the sound, then silence. Lock held.
    void Fill()
    {
        UINT32 padding = 0;
        if (FAILED(Client->GetCurrentPadding(&padding)) || padding >= BufferFrames)
            return;
        const UINT32 frames = BufferFrames - padding;
        BYTE* data = nullptr;
        if (FAILED(Render->GetBuffer(frames, &data)))
            return;
        auto* out = reinterpret_cast<float*>(data);
        const std::size_t wanted = std::size_t(frames) * Channels;
        std::size_t got = 0;
        if (Sound) {
            got = std::min(wanted, Sound->size() - Position);
            std::memcpy(out, Sound->data() + Position, got * sizeof(float));
            Position += got;
        }
        std::memset(out + got, 0, (wanted - got) * sizeof(float));
        Render->ReleaseBuffer(frames, 0);
    }

    // Drops what the stream holds ahead, and starts the sound in its place.
    void Play(const std::vector<float>& ASound)
    {
        std::lock_guard<std::mutex> hold(Lock);
        Client->Stop();
        Client->Reset();
        Sound = &ASound;
        Position = 0;
        Fill();
        Client->Start();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int port = argc > 1 ? std::atoi(argv[1]) : 1;
    Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
    IMMDeviceEnumerator* devices = nullptr;
    Check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                           reinterpret_cast<void**>(&devices)), "creating the device enumerator");
    IMMDevice* device = nullptr;
    Check(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device), "finding the default output");
    Output output;
    Check(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&output.Client)),
          "activating the output");
    WAVEFORMATEX* mix = nullptr;
    Check(output.Client->GetMixFormat(&mix), "GetMixFormat");
    if (!IsFloat(*mix)) {
        std::fprintf(stderr, "wasapi_floor_player: the mix format is not float\n");
        return 1;
    }
    output.Channels = mix->nChannels;

    std::map<char, std::vector<float>> sounds;
    for (const char* code = "abcdefghijklmnopqrstuvwxyz0123456789"; *code; ++code) {
        const std::string name = std::string(1, *code) + ".wav";
        if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            sounds[*code] = Load(name, *mix);
    }

    REFERENCE_TIME standard = 0, smallest = 0;
    Check(output.Client->GetDevicePeriod(&standard, &smallest), "GetDevicePeriod");
    Check(output.Client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, smallest, 0, mix,
                                    nullptr), "initialising the stream");
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Check(output.Client->SetEventHandle(wake), "SetEventHandle");
    Check(output.Client->GetBufferSize(&output.BufferFrames), "GetBufferSize");
    Check(output.Client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&output.Render)),
          "GetService(IAudioRenderClient)");
    std::fprintf(stderr, "wasapi_floor_player: %lu Hz, %u channels, %u frames granted (asked %lld)\n",
                 static_cast<unsigned long>(mix->nSamplesPerSec), unsigned(mix->nChannels), output.BufferFrames,
                 static_cast<long long>(smallest * mix->nSamplesPerSec / 10'000'000));
    {
        std::lock_guard<std::mutex> hold(output.Lock);
        output.Fill();
        Check(output.Client->Start(), "starting the stream");
    }

    std::thread feeder([&output, wake] {
        DWORD task = 0;
        AvSetMmThreadCharacteristicsA("Pro Audio", &task);  // as Tavrino's output thread is
        for (;;) {
            WaitForSingleObject(wake, 1000);
            std::lock_guard<std::mutex> hold(output.Lock);
            output.Fill();
        }
    });
    feeder.detach();

    HANDLE line = bench::OpenComLine(port);
    bench::ReadComLine(line, [&](char AByte) {
        auto sound = sounds.find(AByte);
        if (sound != sounds.end())
            output.Play(sound->second);
    });
    return 1;
}
