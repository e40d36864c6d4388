#include "platform/win/mmsystem.h"

#include "platform/win/SoundFile.h"
#include "platform/win/SoundOutput.h"

BOOL PlaySoundA(LPCSTR pszSound, HMODULE, DWORD fdwSound)
{
    if (!pszSound || !(fdwSound & SND_FILENAME))
        return 0;
    // Only the header is read here; decoding happens on the sound thread.
    auto sound = SoundFile::Open(pszSound);
    if (!sound)
        return 0;
    return SoundOutput::Instance().Play(std::move(sound), !(fdwSound & SND_ASYNC)) ? 1 : 0;
}
