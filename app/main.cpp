#include "app/SoundPreloader.h"
#include "app/WinMain.h"
#include "platform/vcl/Forms.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);  // Qt takes its own arguments from these
    SoundPreloader preloader;
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
