// At the end of the session Windows may end the process as soon as the window has answered
// WM_ENDSESSION, so the program ends there, before main would return: the sound engine ends with
// it, after the windows, as at the end of the loop.

#include <cstdio>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/SoundEngineEnd.h"
#include "platform/vcl/Forms.h"
#include "tests/support/EngineEnd.h"
#include "tests/support/SoundFolder.h"

namespace {

// Made before the others, it goes after them, and says what the end left.
class EndSeen : public TComponent {
public:
    using TComponent::TComponent;
    ~EndSeen() override { SayWhatTheEndLeft(); }
};

// A main window that says when it is destroyed, as the program's closes its port then.
class PortForm : public TForm {
public:
    explicit PortForm(TComponent* AOwner) : TForm(AOwner, {.Name = "PortForm", .Properties = {}, .Components = {}}, {}) {}
    ~PortForm() override { std::fputs("the port is closed\n", stderr); }
};

}  // namespace

TEST(SessionEndDeathTest, EndsTheSoundEngineAfterTheWindowsBeforeTheProcessEndsWithZero)
{
    SoundFolder folder;
    AddSoundsToEndWith(folder);
    EXPECT_EXIT(
        {
            new EndSeen(Application);
            new SoundEngineEnd(Application);  // as main makes it, before the sounds and the window
            PlayAsAProgramEnds();
            PortForm* form = nullptr;
            Application->CreateForm(form);
            form->Show();
            // Qt's offscreen platform gives the window no handle of Windows': the message reaches
            // the same filter through the thread's queue.
            PostThreadMessageW(GetCurrentThreadId(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            QCoreApplication::processEvents();
            std::fputs("the message was answered with the program still running\n", stderr);
        },
        testing::ExitedWithCode(0), std::string("the port is closed\n") + EndedCleanly);
}
