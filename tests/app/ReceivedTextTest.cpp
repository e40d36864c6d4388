// What the device sends, and what must sound: the main window's receive handler on a real line,
// heard on the real audio output.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/Unit1.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DialogWatcher.h"
#include "tests/support/DiskAudio.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

using namespace std::chrono_literals;

namespace {

struct Case {
    std::string Sent;
    std::string Heard;  // the file that must sound; empty: none may
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << testing::PrintToString(c.Sent) << " -> " << (c.Heard.empty() ? "nothing" : c.Heard);
}

// Every file a case could wrongly play is there, each with a tone of its own.
const char* const SoundFiles[] = {"a.wav", "b.wav", "ab.wav", "z.wav", "za.wav", "7.wav", "42.wav", "9.wav",
                                  "95.wav", "B.wav", "y\xff.wav", "b", "1.wav"};
const std::string Marker = "1";  // sent after each case: what sounds before it is the case's doing

class ReceivedText : public testing::TestWithParam<Case> {
protected:
    ReceivedText()
    {
        double frequency = 300;
        for (const char* name : SoundFiles)
            Sounds[name] = Folder.Add(name, tones::Sine(frequency *= 1.09, 0.3));
        std::filesystem::create_directory("a");  // so that "a/../b.wav" would name b.wav
        setenv("TAVRINO_COM1", Line.Device().c_str(), 1);
        Form = std::make_unique<TForm1>(nullptr);
    }

    // Sends the bytes and lets the window handle them; waits to hear AExpected whole when the case
    // must sound. Then sends the marker and waits to hear it.
    std::vector<float> SendAndListen(const std::string& ABytes, const std::vector<float>* AExpected)
    {
        Line.Send(ABytes);
        EXPECT_TRUE(PumpUntil([&] { return Line.Unread() == 0; }));
        if (AExpected)
            EXPECT_TRUE(Output.WaitUntilHeard(*AExpected));
        else
            PumpFor(100ms);  // room for a wrong sound to show; a busy machine can only hide one, not invent one
        Line.Send(Marker);
        EXPECT_TRUE(Output.WaitUntilHeard(Sounds["1.wav"]));
        return Output.Heard();
    }

    SoundFolder Folder;
    std::map<std::string, std::vector<float>> Sounds;
    PseudoTerminal Line;
    DialogWatcher Dialogs;
    std::unique_ptr<TForm1> Form;
    DiskAudio Output;
};

}  // namespace

TEST_P(ReceivedText, SoundsExactlyWhatTheAcceptanceRuleLetsThrough)
{
    const Case& c = GetParam();
    std::vector<float> heard = SendAndListen(c.Sent, c.Heard.empty() ? nullptr : &Sounds[c.Heard]);
    const auto markerAt = DiskAudio::Find(heard, Sounds["1.wav"]);
    ASSERT_TRUE(markerAt) << "the marker was not heard";
    std::size_t silentFrom = 0;
    if (!c.Heard.empty()) {
        auto at = DiskAudio::Find(heard, Sounds[c.Heard]);
        ASSERT_TRUE(at && *at < *markerAt) << c.Heard << " was not heard";
        EXPECT_TRUE(DiskAudio::Silent(heard, 0, *at));
        silentFrom = *at + DiskAudio::HeardFrames(heard, *at, Sounds[c.Heard]);
    }
    EXPECT_TRUE(DiskAudio::Silent(heard, silentFrom, *markerAt)) << "something else sounded";
    EXPECT_TRUE(Dialogs.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ReceivedText, testing::Values(
    Case {"b", "b.wav"},
    Case {"B", ""},
    Case {"ab", "ab.wav"},  // read together: one text, one name
    Case {"z", "z.wav"},
    Case {"za", ""},
    Case {"7", "7.wav"},
    Case {"42", "42.wav"},
    Case {"9", "9.wav"},
    Case {"95", ""},
    Case {"a\r\n", ""},    // the line-end bytes stay in the name
    Case {"y\xff", "y\xff.wav"},
    Case {"\xe9", ""},     // above 127 first: outside both ranges
    Case {"c", ""},        // accepted, but there is no c.wav: silence, and no message
    Case {"a/../b", ""},   // would leave the folder's names behind
    Case {std::string("b\0", 2), ""},  // would open the file "b"
    Case {std::string("\0", 1), ""},
    Case {"", ""}));

TEST(ReceiveEvent, WithNothingWaitingReadsNothingAndPlaysNothing)
{
    SoundFolder folder;
    PseudoTerminal line;
    setenv("TAVRINO_COM1", line.Device().c_str(), 1);
    TForm1 form(nullptr);
    DiskAudio output;
    form.MSComm1Comm(form.MSComm1);
    EXPECT_TRUE(output.NothingHeardFor(100ms));
}
