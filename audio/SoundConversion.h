#pragma once
/// A sound converted into the output's format a piece at a time, from its file or from memory:
/// its channels by SDL, its rate by libsamplerate.
/// Pieces are sized by what comes out, so a sound at a low sample rate never turns one piece into
/// minutes of output.

#include <cstddef>
#include <memory>
#include <stop_token>
#include <vector>

#include <SDL.h>
#include <samplerate.h>

#include "audio/SoundCache.h"
#include "audio/SoundFile.h"

class SoundConversion {
public:
    /// About this many output frames a piece.
    static constexpr std::size_t PieceFrames = 1024;

    /// Reads from AFile, or from ASource when AFile is null. Valid() is false when SDL cannot
    /// convert between the two formats.
    SoundConversion(std::unique_ptr<SoundFile> AFile, std::shared_ptr<const DecodedSound> ASource, int AChannels,
                    int ARate);
    bool Valid() const { return FConverter != nullptr; }

    /// Appends the next piece, converted, to AOut. Drained() once the whole sound has come out.
    void Next(std::vector<float>& AOut);
    bool Drained() const { return FDrained; }

    /// The output samples the whole sound becomes, as near as the header tells.
    std::size_t ExpectedSamples() const;
    const std::shared_ptr<const DecodedSound>& Source() const { return FSource; }

    /// The whole of ASound in the format AChannels × ARate; null when SDL cannot convert it, or
    /// when AStop asks for a stop before the end.
    static std::shared_ptr<DecodedSound> Whole(std::shared_ptr<const DecodedSound> ASound, int AChannels, int ARate,
                                               std::stop_token AStop = {});

private:
    struct FreeStream {
        void operator()(SDL_AudioStream* AStream) const { SDL_FreeAudioStream(AStream); }
    };
    struct FreeResampler {
        void operator()(SRC_STATE* AState) const { src_delete(AState); }
    };
    /// Appends AFrames of the output's channels, at the sound's rate, at the output's to AOut;
    /// AEnd: they are the sound's last, and what the filter holds comes out after them.
    void Resample(const float* AIn, std::size_t AFrames, bool AEnd, std::vector<float>& AOut);

    int SourceChannels() const { return FFile ? FFile->Channels() : FSource->Channels; }
    int SourceRate() const { return FFile ? FFile->SampleRate() : FSource->SampleRate; }
    std::size_t SourceFrames() const;

    std::unique_ptr<SoundFile> FFile;
    std::shared_ptr<const DecodedSound> FSource;
    std::size_t FSourcePosition = 0;  // in frames, for a source in memory
    int FChannels;
    int FRate;
    std::unique_ptr<SDL_AudioStream, FreeStream> FConverter;
    std::vector<float> FRead;
    std::unique_ptr<SRC_STATE, FreeResampler> FResampler;  // null when the rates are the same
    std::vector<float> FMapped;                             // a piece in the output's channels, to resample
    bool FDrained = false;
};
