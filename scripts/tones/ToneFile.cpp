/*
 * Makes tones as mono float samples in memory and writes samples out through libsndfile. ToneOf
 * turns a code into a pitch for Sine, while WriteWav knows nothing of codes and stores whatever
 * samples it is given.
 */
#include "scripts/tones/ToneFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include <sndfile.h>

namespace tones {

std::vector<float> Sine(double AFrequency, double ASeconds)
{
    const auto frames = std::size_t(ASeconds * SampleRate);
    const auto fade = std::size_t(SampleRate / 200);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The lowest of the three ramps wins: fade is 240 frames, so frame 120 gets 0.5, and a
        // tone under 480 frames never reaches 1.
        double envelope = std::min({1.0, double(i) / double(fade), double(frames - i) / double(fade)});
        samples[i] = float(0.5 * envelope * std::sin(2 * std::numbers::pi * AFrequency * double(i) / SampleRate));
    }
    return samples;
}

std::vector<float> ToneOf(char ACode, double ASeconds)
{
    const char* position = std::strchr(Codes, ACode);
    // strchr also finds the string's closing zero, so a zero code needs its own test.
    if (!ACode || !position)
        throw std::invalid_argument(std::string("no tone for code '") + ACode + "'");
    // 'a' gives 220 Hz, and 'm', 12 places on, 440 Hz.
    return Sine(220.0 * std::pow(2.0, double(position - Codes) / 12.0), ASeconds);
}

void WriteWav(const std::string& APath, const std::vector<float>& ASamples, int AFormat, int AChannels, int ARate)
{
    SF_INFO info {};
    info.samplerate = ARate;
    info.channels = AChannels;
    info.format = SF_FORMAT_WAV | AFormat;
    SNDFILE* file = sf_open(APath.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + APath + ": " + sf_strerror(nullptr));
    std::vector<float> frames;
    frames.reserve(ASamples.size() * std::size_t(AChannels));
    for (float sample : ASamples)
        frames.insert(frames.end(), std::size_t(AChannels), sample);
    sf_count_t written = sf_writef_float(file, frames.data(), sf_count_t(ASamples.size()));
    sf_close(file);
    if (written != sf_count_t(ASamples.size()))
        throw std::runtime_error("cannot write all of " + APath);
}

}  // namespace tones
