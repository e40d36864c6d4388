// Setting the line up from the chooser's text, on real lines.

#include <gtest/gtest.h>

#include "platform/vcl/SysUtils.h"
#include "serial/SerialPorts.h"
#include "tests/app/MainWindowFixture.h"

using InitCpt = MainWindow;

// The settings are read back from the terminal itself, not from the control's properties, so the
// test sees what really reached the line.
TEST_F(InitCpt, OpensTheChosenPortAt2400BaudEightBitsNoParityOneStopBitRaw)
{
    Form->cbxCptNum->SetText("3");
    ASSERT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_EQ(Form->MSComm1->CommPort, 3);

    termios line = Lines[2].Line();
    EXPECT_EQ(cfgetispeed(&line), B2400);
    EXPECT_EQ(cfgetospeed(&line), B2400);
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    // Each of these input and local flags would change, hold back or act on received bytes: ICRNL
    // turns a carriage return into a newline, ISTRIP clears the eighth bit, and ICANON keeps input
    // until a line is complete.
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_TRUE(Reads(Lines[2]));
    EXPECT_TRUE(Dialogs.Texts().empty());
}

TEST_F(InitCpt, ClosesTheOpenPortFirstEvenWhenTheNextCannotBeOpened)
{
    setenv("TAVRINO_COM2", "/nonexistent/ttyUSB7", 1);
    Form->cbxCptNum->SetText("2");
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string> {
        "COM2 (/nonexistent/ttyUSB7): no such device; connect it, or set TAVRINO_COM2 to the device's path ("
        + ListSerialPorts() + ")"});
    EXPECT_FALSE(Form->MSComm1->PortOpen);
    // COM1 was open before the change, so a byte left unread there shows that it was closed
    // although COM2 failed.
    EXPECT_FALSE(Reads(Lines[0]));
}

TEST_F(InitCpt, HandsANonNumberToTheControlAsPortZeroWhichRefusesIt)
{
    for (const char* text : {"", "0", "x"}) {
        SCOPED_TRACE(text);
        // COM1 is opened anew in each round, so that every text has an open port to close.
        Form->cbxCptNum->SetText("1");
        ASSERT_TRUE(Form->MSComm1->PortOpen);
        Form->cbxCptNum->SetText(text);
        EXPECT_FALSE(Form->MSComm1->PortOpen);
        try {
            // Called directly, InitCpt lets the exception out to its caller and no box comes up,
            // which is why three texts give three boxes and not six.
            Form->InitCpt();
            ADD_FAILURE() << "port 0 was not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "COM0: there is no such port; port numbers start at 1");
        }
        EXPECT_FALSE(Form->MSComm1->PortOpen);
    }
    EXPECT_EQ(Dialogs.Texts().size(), 3u);  // once each, shown by the chooser's change
}

TEST_F(InitCpt, APortInUseIsRefusedAtTheOpeningAndStaysClosed)
{
    // A second control in this same process holds the port. The message is compared only up to the
    // process number, which differs from run to run.
    TMSComm other(nullptr);
    other.CommPort = 2;
    other.PortOpen = true;
    Form->cbxCptNum->SetText("2");
    ASSERT_EQ(Dialogs.Texts().size(), 1u);
    EXPECT_EQ(Dialogs.Texts()[0].rfind("COM2 (" + Lines[1].Device() + ") is in use by another program, process ", 0), 0u)
        << Dialogs.Texts()[0];
    EXPECT_FALSE(Form->MSComm1->PortOpen);
    EXPECT_EQ(Form->MSComm1->CommPort, 2);
}

TEST_F(InitCpt, RunTwiceWithTheSameNumberReopensTheSamePort)
{
    Form->InitCpt();
    Form->InitCpt();
    EXPECT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_EQ(Form->MSComm1->CommPort, 1);
    EXPECT_TRUE(Reads(Lines[0]));
}
