#include "audio/Voice.h"

#include <algorithm>
#include <cstring>

namespace {

// The runs of AN samples from AFrom on, in a room of ACapacity that they may wrap around.
template <class Copy>
void EachRun(std::size_t AFrom, std::size_t AN, std::size_t ACapacity, Copy ACopy)
{
    // With AFrom 6, AN 5 and ACapacity 8, the copies are (6, 0, 2) and then (0, 2, 3). With AN
    // zero the modulo is never reached, so an empty room is allowed.
    for (std::size_t done = 0; done < AN;) {
        const std::size_t at = (AFrom + done) % ACapacity;
        const std::size_t run = std::min(AN - done, ACapacity - at);
        ACopy(at, done, run);
        done += run;
    }
}

}  // namespace

Voice::Voice(std::shared_ptr<const DecodedSound> ASound)
    : FSound(std::move(ASound)), FSamples(FSound->Samples.data()), FCapacity(FSound->Samples.size()),
      FWritten(FCapacity)
{
}

Voice::Voice(std::shared_ptr<DecodedSound> AFilling, bool AStreams, std::size_t AKeptBehind)
    : FSound(AFilling), FFilling(AFilling.get()), FSamples(AFilling->Samples.data()),
      FCapacity(AFilling->Samples.size()), FStreams(AStreams), FKeptBehind(AKeptBehind)
{
}

std::shared_ptr<Voice> Voice::Whole(std::shared_ptr<const DecodedSound> ASound)
{
    return std::shared_ptr<Voice>(new Voice(std::move(ASound)));
}

std::shared_ptr<Voice> Voice::Keeping(int AChannels, int ARate, const SoundFileIdentity& AOrigin, std::size_t ASamples)
{
    auto sound = std::make_shared<DecodedSound>();
    sound->Channels = AChannels;
    sound->SampleRate = ARate;
    sound->Origin = AOrigin;
    sound->Samples.resize(ASamples);  // never moved while the output reads it
    return std::shared_ptr<Voice>(new Voice(std::move(sound), false, 0));
}

std::shared_ptr<Voice> Voice::Window(std::size_t ASamples, std::size_t AKeptBehind)
{
    auto window = std::make_shared<DecodedSound>();
    window->Samples.resize(ASamples + AKeptBehind);
    return std::shared_ptr<Voice>(new Voice(std::move(window), true, AKeptBehind));
}

std::size_t Voice::Queued() const
{
    return FWritten.load(std::memory_order_acquire) - FRead.load(std::memory_order_acquire);
}

std::size_t Voice::Room() const
{
    // A window read again after a rewind may have more in it than its room ahead.
    const std::size_t taken = FStreams ? Queued() + FKeptBehind : FWritten.load(std::memory_order_relaxed);
    return taken < FCapacity ? FCapacity - taken : 0;
}

std::size_t Voice::Write(const float* ASamples, std::size_t AN)
{
    if (!FFilling)
        return 0;
    const std::size_t written = FWritten.load(std::memory_order_relaxed);
    const std::size_t n = std::min(AN, Room());
    float* room = FFilling->Samples.data();
    EachRun(written, n, FCapacity, [&](std::size_t AAt, std::size_t ADone, std::size_t ARun) {
        std::memcpy(room + AAt, ASamples + ADone, ARun * sizeof(float));
    });
    FWritten.store(written + n, std::memory_order_release);
    return n;
}

// Shrinking a vector does not move its samples, so FSamples stays good for a reader still playing.
// No Write may follow, as FCapacity keeps the old size.
std::shared_ptr<const DecodedSound> Voice::Kept()
{
    if (!FFilling || FStreams)
        return nullptr;
    // The room left over goes; the reader never reads past what was written.
    FFilling->Samples.resize(FWritten.load(std::memory_order_relaxed));
    return FSound;
}

std::size_t Voice::Read(float* AOut, std::size_t AMax)
{
    const std::size_t read = FRead.load(std::memory_order_relaxed);
    const std::size_t n = std::min(AMax, FWritten.load(std::memory_order_acquire) - read);
    EachRun(read, n, FCapacity, [&](std::size_t AAt, std::size_t ADone, std::size_t ARun) {
        std::memcpy(AOut + ADone, FSamples + AAt, ARun * sizeof(float));
    });
    FRead.store(read + n, std::memory_order_release);
    return n;
}

std::size_t Voice::Rewind(std::size_t AN)
{
    const std::size_t read = FRead.load(std::memory_order_relaxed);
    const std::size_t n = std::min({AN, read, FStreams ? FKeptBehind : read});
    // Fewer samples read leaves the writer less room, never more: what it may write over stays unread.
    FRead.store(read - n, std::memory_order_release);
    return n;
}
