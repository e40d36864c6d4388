// Faults the program lives through: its device pulled out, no audio output.

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/app/MainWindowFixture.h"
#include "tests/support/DiskAudio.h"

using namespace std::chrono_literals;

namespace {

// COM1 is a link to the device, as /dev/serial/by-id names are: the link comes back with the device.
// It is in a folder inside the test's own, as by-id is inside /dev/serial: the port, while the
// device is away, watches the link's folder and the one above it, and nothing else changes those.
// (Above the test's own folder is /tmp, where the other tests' files come and go all the time,
// each waking the loop.)
class PulledOut : public testing::TestWithParam<bool> {
protected:
    // Pulled out as udev does it: the link goes with the device. (A link left pointing at a
    // pseudo-terminal's number would name the next one made, another test's.)
    void PullOut()
    {
        std::filesystem::remove(Link);
        First.reset();
    }
    // Pulled out while idle, or while the long sound plays.
    void PullOutWhile(const DiskAudio& AOutput, bool APlaying)
    {
        if (APlaying) {
            First->Send("l");
            ASSERT_TRUE(PumpUntil([&] { return DiskAudio::Find(AOutput.Heard(), LongSound).has_value(); }));
        }
        PullOut();
        ASSERT_TRUE(PumpUntil([&] { return !Form->MSComm1->PortOpen; }));
    }
    void PlugIn(const PseudoTerminal& ABack)
    {
        std::filesystem::create_symlink(ABack.Device(), Link + ".new");
        std::filesystem::rename(Link + ".new", Link);  // as udev puts a link in place
    }

    PulledOut()
    {
        std::filesystem::create_directories(std::filesystem::path(Link).parent_path());
        std::filesystem::create_symlink(First->Device(), Link);
        setenv("TAVRINO_COM1", Link.c_str(), 1);
        LongSound = Folder.Add("l.wav", tones::ToneOf('l', 20.0));
        B = Folder.Add("b.wav", tones::ToneOf('b'));
        C = Folder.Add("c.wav", tones::ToneOf('c'));
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
    }

    SoundFolder Folder;
    std::string Link = Folder.Path() + "/by-id/COM1";
    std::unique_ptr<PseudoTerminal> First = std::make_unique<PseudoTerminal>();
    std::vector<float> LongSound, B, C;
    DialogWatcher Dialogs;
    std::unique_ptr<TForm1> Form;
};

}  // namespace

TEST_P(PulledOut, ThePortClosesTheProgramIdlesAndPickingThePortAgainOpensItOnceTheDeviceIsBack)
{
    DiskAudio output;
    ASSERT_NO_FATAL_FAILURE(PullOutWhile(output, GetParam()));
    const int wakeUps = WakeUpsWhilePumpingFor(1s);
    EXPECT_LT(wakeUps, 50) << "the loop woke " << wakeUps << " times in a second after the device went away";

    PseudoTerminal back;  // plugged in again: the link names it
    PlugIn(back);
    auto& chooser = *Form->cbxCptNum->ComboBox();
    chooser.setCurrentIndex(0);
    emit chooser.activated(0);  // "1" picked again from the list
    ASSERT_TRUE(Form->MSComm1->PortOpen);
    back.Send("b");
    EXPECT_TRUE(GetParam() ? output.WaitUntilHeardCutting(LongSound, B) : output.WaitUntilHeard(B));
    EXPECT_TRUE(Dialogs.Texts().empty());
}

TEST_P(PulledOut, ComesBackByItselfOnceItsPathNamesADeviceAgain)
{
    DiskAudio output;
    testing::internal::CaptureStderr();
    ASSERT_NO_FATAL_FAILURE(PullOutWhile(output, GetParam()));

    PseudoTerminal back;
    back.Send("c");  // waiting on the line when it opens: not played
    PlugIn(back);
    ASSERT_TRUE(PumpUntil([&] { return bool(Form->MSComm1->PortOpen); })) << "the port did not open again by itself";
    EXPECT_EQ(Form->cbxCptNum->ComboBox()->currentText().toStdString(), "1");
    back.Send("b");
    ASSERT_TRUE(GetParam() ? output.WaitUntilHeardCutting(LongSound, B) : output.WaitUntilHeard(B));
    EXPECT_FALSE(DiskAudio::Find(output.Heard(), C)) << "what waited on the line was played";
    EXPECT_TRUE(Dialogs.Texts().empty());
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string isBack = "tavrino: COM1 (" + Link + ") is back and open again\n";
    EXPECT_NE(said.find(isBack), std::string::npos) << said;
    EXPECT_EQ(said.find(isBack), said.rfind(isBack)) << said;
}

INSTANTIATE_TEST_SUITE_P(Device, PulledOut, testing::Values(false, true),
                         [](const auto& param) { return param.param ? "WhileASoundPlays" : "WhileIdle"; });

TEST_F(MainWindow, WithoutAnyAudioOutputCodesAreStillReadAndNothingComesUp)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // read when the output is opened
    for (const char* code : {"b", "c", "b"})
        SendAlone(Lines[0], code);
    EXPECT_TRUE(Reads(Lines[0]));
    EXPECT_TRUE(Form->MSComm1->PortOpen);
    EXPECT_TRUE(Dialogs.Texts().empty());
}

TEST_F(MainWindow, ADirectoryOrAFifoNamedLikeASoundIsPassedOverAndTheProgramGoesOn)
{
    std::filesystem::create_directory("a.wav");
    ASSERT_EQ(mkfifo("d.wav", 0644), 0);
    DiskAudio output;
    SendAlone(Lines[0], "a");
    SendAlone(Lines[0], "d");
    Lines[0].Send("c");
    EXPECT_TRUE(output.WaitUntilHeard(C));
    std::vector<float> heard = output.Heard();
    EXPECT_TRUE(DiskAudio::Silent(heard, 0, *DiskAudio::Find(heard, C)));
    EXPECT_TRUE(Dialogs.Texts().empty());
}
