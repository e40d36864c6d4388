// The main window as a person meets it: what it shows, and what picking and typing a port number do.

#include <QLabel>
#include <QWidget>

#include "tests/app/MainWindowFixture.h"
#include "tests/support/DiskAudio.h"

using namespace std::chrono_literals;


// The numbers are pixels of the fixed layout: the chooser starts at x = 94, which is also the
// limit for the caption's right edge.
TEST_F(MainWindow, ShowsTheChooserAtTheTopLeftOfTheScreen)
{
    QWidget& window = *Form->Widget();
    EXPECT_EQ(window.windowTitle().toStdString(), "Tavrino1.0");
    EXPECT_EQ(window.geometry().size(), QSize(165, 33));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window can be resized";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    auto& label = static_cast<QLabel&>(*Form->Label1->Widget());
    EXPECT_EQ(label.text().toStdString(), "Comport number");
    EXPECT_EQ(label.pos(), QPoint(8, 8));
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(label.text())) << "the caption is cut off";
    EXPECT_LE(label.geometry().right(), 94) << "the caption runs into the chooser";

    QComboBox& chooser = Chooser();
    EXPECT_EQ(chooser.geometry(), QRect(94, 5, 33, 21));
    ASSERT_EQ(chooser.count(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(chooser.itemText(i).toStdString(), std::to_string(i + 1));
    EXPECT_EQ(chooser.currentText().toStdString(), "1");
    EXPECT_TRUE(chooser.isEditable());
    EXPECT_EQ(chooser.lineEdit()->maxLength(), 1);
    EXPECT_GE(chooser.lineEdit()->width(), chooser.fontMetrics().horizontalAdvance("8")) << "the number is cut off";
    // A pseudo-terminal is not among the serial ports listed, so the text is the bare path with no
    // description after it.
    EXPECT_EQ(chooser.itemData(0, Qt::ToolTipRole).toString().toStdString(), "COM1: " + Lines[0].Device());

    EXPECT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_TRUE(Reads(Lines[0]));
}

TEST_F(MainWindow, PickingAnotherNumberMovesToThatPortAndPlaysFromItOnly)
{
    Pick("2");
    EXPECT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_EQ(Form->MSComm1->CommPort, 2);

    DiskAudio output;
    Lines[0].Send("b");
    Lines[1].Send("c");
    ASSERT_TRUE(output.WaitUntilHeard(C));
    // The one byte sent to COM1 must still be waiting there. Hearing c first gives the window time
    // to have read b, had it still been listening.
    EXPECT_EQ(Lines[0].Unread(), 1u) << "COM1 is still read";
    std::vector<float> heard = output.Heard();
    EXPECT_FALSE(DiskAudio::Find(heard, B));
    EXPECT_TRUE(Dialogs.Texts().empty());
}

TEST_F(MainWindow, TypingALetterIsRefusedAndAPickedNumberOpensThePortAgain)
{
    // The chooser holds a single character, so the x gets in only because Type() selects the old
    // number first.
    Type("x");
    EXPECT_EQ(Chooser().currentText().toStdString(), "x");
    ASSERT_TRUE(PumpUntil([&] { return !Dialogs.Texts().empty(); }));
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string> {"COM0: there is no such port; port numbers start at 1"});
    EXPECT_EQ(Dialogs.Owners(), std::vector<const QWidget*> {Form->Widget()}) << "a box of no window's";
    EXPECT_FALSE(Form->MSComm1->PortOpen);
    EXPECT_FALSE(Reads(Lines[0]));

    Pick("3");
    EXPECT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_TRUE(Reads(Lines[2]));
    // Still the one box from the letter: opening COM3 added none.
    EXPECT_EQ(Dialogs.Texts().size(), 1u);
}

TEST_F(MainWindow, ClosingItLetsGoOfThePort)
{
    // Destroying the window has to release the port at once, as the second control opens it in the
    // same process with no wait between.
    Form.reset();
    TMSComm next(nullptr);
    next.CommPort = 1;
    next.PortOpen = true;  // would be refused as in use
    EXPECT_TRUE(next.PortOpen);
}

TEST_F(MainWindow, ACodeSentWhileAnotherPortWasChosenIsNotPlayedWhenItsPortIsPickedAgain)
{
    Pick("2");
    DiskAudio output;
    Lines[0].Send("c");  // nobody listens on COM1 now
    // Gives the c time to arrive on COM1 while the port is closed. Arriving after the port is
    // picked again, it would rightly count as new and be played.
    PumpFor(100ms);
    Pick("1");
    SendAlone(Lines[0], "b");
    // Waiting for b first gives the check for c its meaning: a c kept from before would have been
    // read ahead of it.
    ASSERT_TRUE(output.WaitUntilHeard(B));
    EXPECT_FALSE(DiskAudio::Find(output.Heard(), C)) << "a code from before the port was picked again sounded";
}

// Does without the fixture, whose constructor already creates the window: here the line must
// exist, with a byte waiting on it, before the form does.
TEST(StartUp, ACodeSentBeforeTheProgramStartedIsNotPlayedAndTheFirstAfterItIs)
{
    SoundFolder folder;
    const auto b = folder.Add("b.wav", tones::ToneOf('b'));
    const auto c = folder.Add("c.wav", tones::ToneOf('c'));
    PseudoTerminal line;
    setenv("TAVRINO_COM1", line.Device().c_str(), 1);
    line.Send("c");
    DiskAudio output;
    TForm1 form(nullptr);
    // Sent as soon as the constructor returns, without pumping: the port must be open by then, or
    // b would be dropped along with c when it opens.
    line.Send("b");
    ASSERT_TRUE(output.WaitUntilHeard(b));
    EXPECT_FALSE(DiskAudio::Find(output.Heard(), c)) << "a code from before start-up sounded";
}
