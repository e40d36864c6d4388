/*
 * Keeps decoded sounds in a list ordered by use, a map from device and file number to each one's
 * place in that list, and a running byte total. The three change together under one mutex. A hit
 * moves its sound to the front, a store adds there and drops from the back while over the limit.
 * Callers share ownership, so a sound they still hold outlives its entry.
 */
#include "audio/SoundCache.h"

#include <algorithm>

std::shared_ptr<const DecodedSound> SoundCache::Find(const SoundFileIdentity& AFile)
{
    std::lock_guard lock(FMutex);
    auto found = FByFile.find({AFile.Device, AFile.Inode});
    // The key names the file, the full comparison its state: a stale entry is a miss, but stays
    // until replaced, dropped or evicted.
    if (found == FByFile.end() || !((*found->second)->Origin == AFile))
        return nullptr;
    // Splicing relinks the node, so the iterators in the map stay valid.
    FRecent.splice(FRecent.begin(), FRecent, found->second);
    return *found->second;
}

void SoundCache::Store(std::shared_ptr<const DecodedSound> ASound)
{
    if (ASound->Bytes() > MaxSoundBytes)
        return;
    Recent released;  // declared before the lock, so let go of after it
    std::lock_guard lock(FMutex);
    StoreLocked(std::move(ASound), released);
}

bool SoundCache::StoreIfRoom(std::shared_ptr<const DecodedSound> ASound)
{
    Recent released;
    std::lock_guard lock(FMutex);
    if (!FitsLocked(ASound->Origin, ASound->Bytes()))
        return false;
    StoreLocked(std::move(ASound), released);
    return true;
}

bool SoundCache::HasRoom(const SoundFileIdentity& AFile, std::size_t ABytes)
{
    std::lock_guard lock(FMutex);
    return FitsLocked(AFile, ABytes);
}

bool SoundCache::FitsLocked(const SoundFileIdentity& AFile, std::size_t ABytes) const
{
    if (ABytes > MaxSoundBytes)
        return false;
    auto old = FByFile.find({AFile.Device, AFile.Inode});
    const std::size_t replaced = old == FByFile.end() ? 0 : (*old->second)->Bytes();
    // The entry it would replace counts as freed: with 47 MiB held, 5 MiB fits in place of 4.
    return FTotalBytes - replaced + ABytes <= MaxTotalBytes;
}

// The sounds it lets go of are moved to AReleased, to be freed outside the lock: freeing a large
// sound unmaps memory, and a lookup from the window thread must not wait on that.
void SoundCache::StoreLocked(std::shared_ptr<const DecodedSound> ASound, Recent& AReleased)
{
    const Key key {ASound->Origin.Device, ASound->Origin.Inode};
    if (auto old = FByFile.find(key); old != FByFile.end()) {
        FTotalBytes -= (*old->second)->Bytes();
        AReleased.splice(AReleased.end(), FRecent, old->second);
        FByFile.erase(old);
    }
    FTotalBytes += ASound->Bytes();
    FRecent.push_front(std::move(ASound));
    FByFile[key] = FRecent.begin();
    // Stops before the new sound at the front, since both callers cap it at 8 of the 48 MiB.
    while (FTotalBytes > MaxTotalBytes) {
        const DecodedSound& oldest = *FRecent.back();
        FTotalBytes -= oldest.Bytes();
        FByFile.erase({oldest.Origin.Device, oldest.Origin.Inode});
        AReleased.splice(AReleased.end(), FRecent, std::prev(FRecent.end()));
    }
}

void SoundCache::KeepOnly(const std::vector<SoundFileIdentity>& AFiles)
{
    Recent released;
    std::lock_guard lock(FMutex);
    for (auto at = FRecent.begin(); at != FRecent.end();) {
        // Taken before the splice, after which this node's successor would be looked for in the
        // other list.
        const auto next = std::next(at);
        const SoundFileIdentity& origin = (*at)->Origin;
        if (std::none_of(AFiles.begin(), AFiles.end(), [&](const SoundFileIdentity& AFile) { return AFile == origin; })) {
            FTotalBytes -= (*at)->Bytes();
            FByFile.erase({origin.Device, origin.Inode});
            released.splice(released.end(), FRecent, at);
        }
        at = next;
    }
}
