// A sound at another rate than the output's is converted as a band-limited resampler does: heard
// whole to its last frame, at its pitch without breaks from one piece to the next, and with what
// lies above what the output can carry filtered out rather than folded back into hearing.

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/SoundConversion.h"
#include "audio/SoundOutput.h"

namespace {

constexpr int Rate = SoundOutput::OutputRate;

// ASeconds of a tone of AFrequency at ARate, mono, at half of full scale.
std::shared_ptr<DecodedSound> Tone(int ARate, double AFrequency, double ASeconds)
{
    auto sound = std::make_shared<DecodedSound>();
    sound->Channels = 1;
    sound->SampleRate = ARate;
    for (int i = 0; i < int(ASeconds * ARate); ++i)
        sound->Samples.push_back(float(0.5 * std::sin(2 * std::numbers::pi * AFrequency * i / ARate)));
    return sound;
}

// The left channel of AConverted, frames AFrom to ATo.
std::vector<double> Left(const DecodedSound& AConverted, std::size_t AFrom, std::size_t ATo)
{
    std::vector<double> left;
    for (std::size_t i = AFrom; i < ATo && 2 * i < AConverted.Samples.size(); ++i)
        left.push_back(AConverted.Samples[2 * i]);
    return left;
}

// How far below AHeard's level what in it is not a tone of AFrequency lies, in dB: the tone that
// fits best (its level and phase) taken away, what is left against what was there.
double BelowTheTone(const std::vector<double>& AHeard, double AFrequency)
{
    double sine = 0, cosine = 0;
    for (std::size_t i = 0; i < AHeard.size(); ++i) {
        sine += AHeard[i] * std::sin(2 * std::numbers::pi * AFrequency * double(i) / Rate);
        cosine += AHeard[i] * std::cos(2 * std::numbers::pi * AFrequency * double(i) / Rate);
    }
    sine *= 2.0 / double(AHeard.size());
    cosine *= 2.0 / double(AHeard.size());
    double rest = 0, all = 0;
    for (std::size_t i = 0; i < AHeard.size(); ++i) {
        const double t = 2 * std::numbers::pi * AFrequency * double(i) / Rate;
        rest += std::pow(AHeard[i] - sine * std::sin(t) - cosine * std::cos(t), 2);
        all += AHeard[i] * AHeard[i];
    }
    return 10 * std::log10(rest / all);
}

double LevelInDb(const std::vector<double>& AHeard)
{
    double all = 0;
    for (double sample : AHeard)
        all += sample * sample;
    return 10 * std::log10(all / double(AHeard.size()) / (0.5 * 0.5 / 2));  // against the tone's own
}

}  // namespace

TEST(SoundConversion, AToneAtAnotherRateIsHeardWholeAtItsPitchWithNothingElse)
{
    for (const int rate : {8'000, 22'050, 44'100, 96'000, 192'000}) {
        const double seconds = 0.25;  // many pieces: a break between two would show
        const auto converted = SoundConversion::Whole(Tone(rate, 1000, seconds), 2, Rate);
        ASSERT_TRUE(converted) << rate;
        EXPECT_EQ(converted->SampleRate, Rate);

        // To its last frame: none of its end is left in the resampler.
        std::size_t last = 0;
        for (std::size_t i = 0; 2 * i < converted->Samples.size(); ++i)
            if (std::abs(converted->Samples[2 * i]) > 0.05)
                last = i;
        EXPECT_NEAR(double(last), seconds * Rate, 24) << rate << " Hz: the sound ends early or late";

        // Whole periods from after its start to before its end.
        const auto middle = Left(*converted, 480, 480 + 48 * 200);
        EXPECT_LT(BelowTheTone(middle, 1000), -60) << rate << " Hz: heard with more than the tone";
        EXPECT_NEAR(LevelInDb(middle), 0.0, 0.1) << rate << " Hz";
    }
}

TEST(SoundConversion, WhatLiesAboveWhatTheOutputCarriesIsFilteredOutNotFoldedBack)
{
    // 30 kHz at 96 kHz, 70 kHz at 192 kHz: above the 24 kHz that 48 kHz can carry.
    for (const auto& [rate, frequency] : {std::pair {96'000, 30'000.0}, std::pair {192'000, 70'000.0}}) {
        const auto converted = SoundConversion::Whole(Tone(rate, frequency, 0.25), 2, Rate);
        ASSERT_TRUE(converted) << rate;
        EXPECT_LT(LevelInDb(Left(*converted, 480, 480 + 9600)), -60) << frequency << " Hz at " << rate << " Hz";
    }
}
