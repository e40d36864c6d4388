#pragma once
/// A fixed ring of samples between the thread that converts a long sound and the output that
/// plays it: the one writes ahead, the other reads at the output's pace. Not locked by itself.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

class SampleRing {
public:
    explicit SampleRing(std::size_t ACapacity) : FSamples(ACapacity) {}

    std::size_t Queued() const { return FWritten - FRead; }
    std::size_t Room() const { return FSamples.size() - Queued(); }

    /// Writes as much of the AN samples as there is room for; returns how many.
    std::size_t Write(const float* ASamples, std::size_t AN)
    {
        const std::size_t n = std::min(AN, Room());
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (FWritten + done) % FSamples.size();
            const std::size_t run = std::min(n - done, FSamples.size() - at);
            std::memcpy(FSamples.data() + at, ASamples + done, run * sizeof(float));
            done += run;
        }
        FWritten += n;
        return n;
    }

    /// Reads up to AMax samples into AOut; returns how many.
    std::size_t Read(float* AOut, std::size_t AMax)
    {
        const std::size_t n = std::min(AMax, Queued());
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (FRead + done) % FSamples.size();
            const std::size_t run = std::min(n - done, FSamples.size() - at);
            std::memcpy(AOut + done, FSamples.data() + at, run * sizeof(float));
            done += run;
        }
        FRead += n;
        return n;
    }

private:
    std::vector<float> FSamples;
    std::size_t FWritten = 0;
    std::size_t FRead = 0;
};
