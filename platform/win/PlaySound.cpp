#include "platform/win/mmsystem.h"

#include <optional>
#include <string>

#include "audio/SoundFile.h"
#include "audio/SoundOutput.h"

BOOL PlaySoundA(LPCSTR pszSound, HMODULE, DWORD fdwSound)
{
    if (!pszSound || !(fdwSound & SND_FILENAME))
        return 0;
    const bool wait = !(fdwSound & SND_ASYNC);
    SoundOutput& output = SoundOutput::Instance();

    // A sound played before starts from memory: its file is only looked at, not read.
    if (const std::optional<SoundFileIdentity> identity = SoundFileIdentity::Of(pszSound))
        if (auto decoded = output.Cache().Find(*identity))
            return output.Play(std::move(decoded), wait) ? 1 : 0;

    // Only the header is read here; decoding happens on the sound thread.
    auto sound = SoundFile::Open(pszSound);
    if (!sound)
        return 0;
    return output.Play(std::move(sound), wait) ? 1 : 0;
}
