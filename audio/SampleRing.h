#pragma once
/// A fixed ring of samples between the thread that converts a long sound and the output that
/// plays it: the one writes ahead, the other reads at the output's pace. One writer and one
/// reader, and no lock: the output's thread runs at real-time priority and must never wait for a
/// thread that the machine's load can hold up.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

class SampleRing {
public:
    explicit SampleRing(std::size_t ACapacity) : FSamples(ACapacity) {}

    std::size_t Queued() const { return FWritten.load(std::memory_order_acquire) - FRead.load(std::memory_order_acquire); }
    std::size_t Room() const { return FSamples.size() - Queued(); }

    /// Writes as much of the AN samples as there is room for; returns how many.
    std::size_t Write(const float* ASamples, std::size_t AN)
    {
        const std::size_t written = FWritten.load(std::memory_order_relaxed);
        const std::size_t n = std::min(AN, Room());
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (written + done) % FSamples.size();
            const std::size_t run = std::min(n - done, FSamples.size() - at);
            std::memcpy(FSamples.data() + at, ASamples + done, run * sizeof(float));
            done += run;
        }
        FWritten.store(written + n, std::memory_order_release);
        return n;
    }

    /// Reads up to AMax samples into AOut; returns how many.
    std::size_t Read(float* AOut, std::size_t AMax)
    {
        const std::size_t read = FRead.load(std::memory_order_relaxed);
        const std::size_t n = std::min(AMax, Queued());
        for (std::size_t done = 0; done < n;) {
            const std::size_t at = (read + done) % FSamples.size();
            const std::size_t run = std::min(n - done, FSamples.size() - at);
            std::memcpy(AOut + done, FSamples.data() + at, run * sizeof(float));
            done += run;
        }
        FRead.store(read + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> FSamples;
    std::atomic<std::size_t> FWritten = 0;
    std::atomic<std::size_t> FRead = 0;
};
