// The ways Windows asks the program to end: the console's Ctrl-C, and the end of the session as
// the window receives it. Each ends it as closing the window does.

#include <cstdio>
#include <optional>
#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/vcl/Forms.h"
#include "tests/support/Pump.h"

namespace {

class WindowSeenClosing : public QWidget {
public:
    std::thread::id ClosedOn;

protected:
    void closeEvent(QCloseEvent* AEvent) override
    {
        ClosedOn = std::this_thread::get_id();
        QWidget::closeEvent(AEvent);
    }
};

// A main window that says when it is destroyed, as the program's closes its port then.
class PortForm : public TForm {
public:
    explicit PortForm(TComponent* AOwner) : TForm(AOwner, {.Name = "PortForm", .Properties = {}, .Components = {}}, {}) {}
    ~PortForm() override { std::fputs("the port is closed\n", stderr); }
};

// The message as Windows sends it to the window, and the window's answer, where Qt's own platform
// for Windows gives the window a handle of Windows'. Qt's offscreen platform gives it none: the
// message then reaches the same filter through the thread's queue, and there is no answer to read.
std::optional<LRESULT> Deliver(TForm& AForm, UINT AMessage, WPARAM AWParam)
{
    if (QGuiApplication::platformName() == "windows")
        return SendMessageW(HWND(AForm.Widget()->winId()), AMessage, AWParam, ENDSESSION_LOGOFF);
    PostThreadMessageW(GetCurrentThreadId(), AMessage, AWParam, ENDSESSION_LOGOFF);
    QCoreApplication::processEvents();
    return std::nullopt;
}

}  // namespace

TEST(Ending, CtrlCInTheConsoleClosesTheWindowOnTheWindowThread)
{
    // A console of the test's own, so that the Ctrl-C reaches no other program.
    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console could be made for the test (error " << GetLastError() << ")";
    WindowSeenClosing window;
    window.show();
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    EXPECT_TRUE(PumpUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.ClosedOn, std::this_thread::get_id());
    FreeConsole();
}

TEST(EndingDeathTest, TheEndOfTheSessionClosesTheMainWindowBeforeTheMessageIsAnsweredAndEndsWithZero)
{
    EXPECT_EXIT(
        {
            PortForm* form = nullptr;
            Application->CreateForm(form);
            form->Show();
            if (Deliver(*form, WM_QUERYENDSESSION, 0) == FALSE)
                std::fputs("the end of the session was refused\n", stderr);
            Deliver(*form, WM_ENDSESSION, FALSE);  // called off: the program goes on
            std::fputs("still running\n", stderr);
            Deliver(*form, WM_ENDSESSION, TRUE);
            std::fputs("the message was answered with the program still running\n", stderr);
        },
        testing::ExitedWithCode(0), "^still running\nthe port is closed\n$");
}
