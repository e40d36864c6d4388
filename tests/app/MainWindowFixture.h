#pragma once
// The main window on real lines: COM1 to COM3 mapped to pseudo-terminals.

#include <chrono>
#include <cstdlib>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/Unit1.h"
#include "scripts/tones/ToneFile.h"
#include "tests/support/DialogWatcher.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/Pump.h"
#include "tests/support/SoundFolder.h"

// A window with COM1 to COM3 mapped to pseudo-terminals, in a folder with b.wav and c.wav.
class MainWindow : public testing::Test {
protected:
    MainWindow()
    {
        for (int n = 1; n <= 3; ++n)
            setenv(("TAVRINO_COM" + std::to_string(n)).c_str(), Lines[n - 1].Device().c_str(), 1);
        B = Folder.Add("b.wav", tones::ToneOf('b'));
        C = Folder.Add("c.wav", tones::ToneOf('c'));
        Form = std::make_unique<TForm1>(nullptr);
        Form->Show();
    }

    QComboBox& Chooser() { return *Form->cbxCptNum->ComboBox(); }
    // What the drop-down list does when a person picks an item from it.
    void Pick(const char* AItem)
    {
        const int index = Chooser().findText(AItem);
        Chooser().setCurrentIndex(index);
        emit Chooser().activated(index);
    }
    void Type(const char* AText)
    {
        Chooser().lineEdit()->selectAll();
        QTest::keyClicks(Chooser().lineEdit(), AText);
    }
    // Sends ABytes and lets the window read them before anything else is sent: the kernel hands
    // what is written to a pseudo-terminal on a moment later, so a quick second write would join it.
    void SendAlone(PseudoTerminal& ALine, const char* ABytes)
    {
        ALine.Send(ABytes);
        PumpFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(PumpUntil([&] { return ALine.Unread() == 0; })) << ABytes;
    }
    // True when the window reads what the device on ALine sends.
    bool Reads(PseudoTerminal& ALine)
    {
        ALine.Send("B");  // not a code: it is read, and nothing sounds
        PumpFor(std::chrono::milliseconds(100));
        return ALine.Unread() == 0;
    }

    SoundFolder Folder;
    std::vector<float> B, C;
    PseudoTerminal Lines[3];
    DialogWatcher Dialogs;
    std::unique_ptr<TForm1> Form;
};

