// The least a player can do on this audio path, to show what is left to a real one: the output
// open all along at a short period, every sound in memory in the output's format before the first
// byte, and the tone switched in the moment its code is read.
// Usage: floor_player DEVICE PERIOD_FRAMES, in a folder of sounds named after their codes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <SDL.h>
#include <sndfile.h>

namespace {

struct Voice {
    const std::vector<float>* Sound = nullptr;
    std::size_t Position = 0;
};

Voice Playing;

void SDLCALL Fill(void*, Uint8* AStream, int ALength)
{
    static bool raised = false;  // as Tavrino's output does: real-time where the system allows it
    if (!raised) {
        raised = true;
        sched_param param {};
        param.sched_priority = 10;
        sched_setscheduler(0, SCHED_RR, &param);
    }
    auto* out = reinterpret_cast<float*>(AStream);
    std::size_t wanted = std::size_t(ALength) / sizeof(float), got = 0;
    if (Playing.Sound) {
        got = std::min(wanted, Playing.Sound->size() - Playing.Position);
        std::memcpy(out, Playing.Sound->data() + Playing.Position, got * sizeof(float));
        Playing.Position += got;
    }
    std::memset(out + got, 0, (wanted - got) * sizeof(float));
}

// Mono files at the output's rate, as the bench's tones are, spread over both channels.
std::vector<float> Load(const std::string& APath)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(APath.c_str(), SFM_READ, &info);
    std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels)), stereo;
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i < frames.size(); i += std::size_t(info.channels))
        stereo.insert(stereo.end(), 2, frames[i]);
    return stereo;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::map<char, std::vector<float>> sounds;
    for (const char* code = "abcdefghijklmnopqrstuvwxyz0123456789"; *code; ++code)
        if (access((std::string(1, *code) + ".wav").c_str(), R_OK) == 0)
            sounds[*code] = Load(std::string(1, *code) + ".wav");

    SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
    SDL_Init(SDL_INIT_AUDIO);
    SDL_AudioSpec wanted {}, obtained {};
    wanted.freq = 48'000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = Uint16(std::atoi(argv[2]));
    wanted.callback = Fill;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!device) {
        std::fprintf(stderr, "floor_player: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);

    int line = open(argv[1], O_RDONLY | O_NOCTTY);
    termios raw {};
    tcgetattr(line, &raw);
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
    char code = 0;
    while (read(line, &code, 1) == 1) {
        auto sound = sounds.find(code);
        if (sound == sounds.end())
            continue;
        SDL_LockAudioDevice(device);
        Playing = {&sound->second, 0};
        SDL_UnlockAudioDevice(device);
    }
    return 0;
}
