#include "app/Unit1.h"

#include <cstdlib>

#include "app/PortTooltips.h"
#include "app/SoundCode.h"
#include "app/Trace.h"
#include "app/WorkingFolder.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/mmsystem.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, Form1Definition,
            Publish(this, {{"MSComm1Comm", &TForm1::MSComm1Comm}, {"cbxCptNumChange", &TForm1::cbxCptNumChange}}))
{
    FpPlyWavFil = new TclsPlyWavFil;
    DescribePorts(*cbxCptNum);
    try {
        InitCpt();
    } catch (...) {
        // A window whose construction fails is never destroyed, so it lets go of the player here.
        delete FpPlyWavFil;
        FpPlyWavFil = nullptr;
        throw;
    }
}

TForm1::~TForm1()
{
    // The port closes before the player is deleted, so that no late text reaches a player that is
    // gone.
    if (MSComm1->PortOpen)
        MSComm1->PortOpen = false;
    // An exception that left a destructor would end the program, so it is shown instead.
    try {
        if (FpPlyWavFil) {
            delete FpPlyWavFil;
            FpPlyWavFil = nullptr;
        }
    } catch (...) {
        Application->MessageBox("Error deleting FpPlyWavFil", "Destructor", 0);
    }
}

void TForm1::InitCpt()
{
    // After a change in the chooser the previous port is still open here.
    if (MSComm1->PortOpen)
        MSComm1->PortOpen = false;
    // Text that does not start with a number gives 0.
    MSComm1->CommPort = static_cast<int16_t>(std::atol(cbxCptNum->Text().c_str()));
    MSComm1->Settings = u"2400,n,8,1";
    MSComm1->Handshaking = Mscommlib_tlb::comNone;
    // One waiting character is enough to raise OnComm; 0 would turn the event off for received
    // data.
    MSComm1->RThreshold = 1;
    MSComm1->InputMode = Mscommlib_tlb::comInputModeText;
    // 0 makes Input take everything waiting, so "a" and "b" read together form one text, which
    // looks for ab.wav.
    MSComm1->InputLen = 0;
    MSComm1->NullDiscard = false;
    MSComm1->DTREnable = true;
    MSComm1->RTSEnable = true;
    MSComm1->PortOpen = true;
}

namespace {

// What the device sends becomes a path: a '/' (and on Windows a '\' or a drive's ':') could lead
// out of the working directory, and a NUL byte would end the name early, naming another file than
// the one formed.
bool StaysInWorkingDirectory(const std::string& AFileName)
{
    return AFileName.find_first_of(CharactersLeavingTheFolder) == std::string::npos;
}

}  // namespace

void TForm1::MSComm1Comm(TObject*)
{
    std::string ReceivedText;
    // Checked again after each read, since more may have arrived while the last text was handled.
    while (MSComm1->InBufferCount > 0) {
        ReceivedText = VarToStr(MSComm1->Input);
        if (IsSoundCode(ReceivedText)) {
            std::string SoundFileName = ReceivedText + ".wav";
            if (!StaysInWorkingDirectory(SoundFileName)) {
                TraceReceived(ReceivedText, Escaped(SoundFileName) + " not looked up: it names no file in this folder");
            } else if (FileExists(SoundFileName)) {
                TraceReceived(ReceivedText, "playing " + Escaped(SoundFileName));
                FpPlyWavFil->PlyFil(SoundFileName, SND_ASYNC);
            } else {
                TraceReceived(ReceivedText, Escaped(SoundFileName) + " not found");
            }
        } else {
            TraceReceived(ReceivedText, "not a code");
        }
    }
}

void TForm1::cbxCptNumChange(TObject*)
{
    InitCpt();
}
