/*
 * Sends one text down each of three routes, ShowMessage, an Exception shown by Application, and
 * MessageBox, and checks that it reaches both the dialog and standard error unchanged. The watcher
 * is made before the first box appears.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "tests/support/DialogWatcher.h"

TEST(MessageBoxes, ShowTheirTextAsItIsAndWriteItToStandardError)
{
    const std::string text = "File '<b>a</b>&amp;.wav' not found";  // a name that looks like markup
    DialogWatcher dialogs;
    testing::internal::CaptureStderr();
    ShowMessage(text);
    Exception failure("COM1 (/dev/ttyS0): <i>no</i> such device");
    Application->ShowException(&failure);
    Application->MessageBox("Error deleting FpPlyWavFil", "Destructor", 0);
    const std::string errors = testing::internal::GetCapturedStderr();

    // MessageBox's caption, "Destructor", is not part of the recorded text.
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string> {text, failure.Message(), "Error deleting FpPlyWavFil"}));
    EXPECT_TRUE(dialogs.AllPlain());
    std::string said;  // and nothing else: not Qt's offscreen platform either
    for (const std::string& shown : dialogs.Texts())
        said += "tavrino: " + shown + "\n";
    EXPECT_EQ(errors, said);
}
