#include "app/CommandLine.h"
#include "app/DesktopEntry.h"
#include "app/RuntimeFolder.h"
#include "app/SoundEngineEnd.h"
#include "app/SoundPreloader.h"
#include "app/SystemCommandLine.h"
#include "app/WinMain.h"
#include "platform/vcl/Forms.h"

int main(int argc, char** argv)
{
    ReachTheStartersConsole();
    if (auto answered = AnswerInformationOptions(argc, argv))
        return *answered;
    UseTheUsersRuntimeFolder();
    TApplication application(argc, argv);  // Qt takes its own arguments from these
    TakeDesktopIdentity();
    if (auto refused = EnterFolder(argc, argv))
        return *refused;
    new SoundEngineEnd(&application);  // owned by the application, which lets go of it after the windows
    SoundPreloader preloader;
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
