#include "audio/SoundLoader.h"

#include <algorithm>
#include <optional>

#include "audio/SoundConversion.h"
#include "audio/SoundFile.h"
#include "audio/SoundOutput.h"
#include "audio/ThreadPriority.h"

SoundLoader& SoundLoader::Instance()
{
    SoundOutput::Instance();  // made first, so that it is let go of last: this thread fills its cache
    static SoundLoader loader;
    return loader;
}

SoundLoader::SoundLoader() : FThread([this](std::stop_token AStop) { Run(AStop); }) {}

SoundLoader::~SoundLoader()
{
    End();
}

// Woken from a wait on its stop token, the thread would wait in turn for the stop's callback to
// end, on a semaphore whose waits go through a table libstdc++ makes at its first use and registers
// with atexit: from exit(), which holds the C runtime's lock of the exit functions while it runs
// them, the thread never ended and exit() joined it forever (seen under Wine, 1 end in 25 on a busy
// machine). A plain wake has no callback to wait for, wherever the end comes from.
void SoundLoader::End()
{
    FThread.request_stop();
    {
        std::lock_guard lock(FMutex);  // not between the thread's look at the stop and its wait
    }
    FWake.notify_one();
    if (FThread.joinable())
        FThread.join();
}

void SoundLoader::Load(const std::string& APath)
{
    {
        std::lock_guard lock(FMutex);
        if (FThread.get_stop_token().stop_requested()
            || std::find(FQueue.begin(), FQueue.end(), APath) != FQueue.end())
            return;
        FQueue.push_back(APath);
    }
    FWake.notify_one();
}

bool SoundLoader::Idle()
{
    std::lock_guard lock(FMutex);
    return FQueue.empty() && !FBusy;
}

void SoundLoader::Run(std::stop_token AStop)
{
    // A code that arrives meanwhile comes first. Not the idle class: on a machine with every core
    // busy that waits seconds for a processor, and whatever it holds then waits with it, the
    // window thread's locks and the kernel's lock on the process's memory (taken to map, unmap or
    // grow the heap) among them. A nice level yields as readily, and is never starved.
    LowerThisThread();
    std::unique_lock lock(FMutex);
    for (;;) {
        FWake.wait(lock, [&] { return AStop.stop_requested() || !FQueue.empty(); });
        if (AStop.stop_requested())
            return;
        std::string path = std::move(FQueue.front());
        FQueue.pop_front();
        FBusy = true;
        lock.unlock();
        Decode(path, AStop);
        lock.lock();
        FBusy = false;
    }
}

void SoundLoader::Decode(const std::string& APath, std::stop_token AStop)
{
    SoundCache& cache = SoundOutput::Instance().Cache();
    const std::optional<SoundFileIdentity> identity = SoundFileIdentity::Of(APath);
    if (!identity || cache.Find(*identity))
        return;
    auto file = SoundFile::Open(APath);
    if (!file || file->DecodedBytes() > SoundCache::MaxSoundBytes)
        return;  // not a sound, or one that is streamed when it plays
    int channels = 0;
    int rate = 0;
    SoundOutput::Instance().OutputFormat(channels, rate);
    // What would not be kept is not decoded: with more sounds than the cache holds, each change in
    // the folder would otherwise decode and convert all those that do not fit, again.
    const double frames = double(file->DecodedBytes()) / sizeof(float) / file->Channels();
    const auto convertedBytes = std::size_t(frames * rate / file->SampleRate() * channels * sizeof(float));
    const std::size_t keptBytes = convertedBytes <= SoundCache::MaxSoundBytes ? convertedBytes : file->DecodedBytes();
    if (!cache.HasRoom(*identity, keptBytes))
        return;
    std::shared_ptr<DecodedSound> decoded = file->DecodeAll(AStop);
    if (!decoded)
        return;
    // In the output's own format, a first play starts on the caller's thread, as a repeat does.
    auto converted = SoundConversion::Whole(decoded, channels, rate, AStop);
    if (AStop.stop_requested())
        return;
    cache.StoreIfRoom(converted && converted->Bytes() <= SoundCache::MaxSoundBytes ? converted : decoded);
}
