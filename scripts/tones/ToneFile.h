#pragma once
/// Sample sounds: a distinct short tone for each sound code, written as WAV files with libsndfile.
/// The demo fills its folder with them, and the tests use them as fixtures.

#include <string>
#include <vector>

namespace tones {

inline constexpr int SampleRate = 48'000;
/// The codes that have a tone, in the order their pitches rise.
inline constexpr const char* Codes = "abcdefghijklmnopqrstuvwxyz0123456789";

/// The tone of code ACode: one pitch per code, a semitone apart, faded in and out.
std::vector<float> ToneOf(char ACode, double ASeconds = 0.25);
/// A sine of AFrequency hertz, mono at SampleRate, faded in and out over 5 ms.
std::vector<float> Sine(double AFrequency, double ASeconds);

/// Writes samples as a WAV file: SF_FORMAT_FLOAT keeps them exact, SF_FORMAT_PCM_16 is smaller.
/// With AChannels, each sample stands in every channel. Throws std::runtime_error naming the file
/// when it cannot be written.
void WriteWav(const std::string& APath, const std::vector<float>& ASamples, int AFormat, int AChannels = 1,
              int ARate = SampleRate);

}  // namespace tones
