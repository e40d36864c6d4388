/*
 * Adds SND_FILENAME to the caller's flags, since PlaySoundA returns 0 at once without it, and
 * hands the name over only after finding the file.
 */
#include "player/Fclsplywavfil.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/mmsystem.h"

bool TclsPlyWavFil::PlyFil(std::string AName, int32_t AFlags)
{
    if (!FileExists(AName)) {
        ShowMessage("File '" + AName + "' not found");
        return false;
    }
    Application->ProcessMessages();
    PlaySoundA(AName.c_str(), nullptr, DWORD(AFlags) | SND_FILENAME);
    Application->ProcessMessages();
    return true;
}
