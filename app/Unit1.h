#pragma once
/// The main window: the port-number chooser, the serial control, and the player that the
/// control's received codes are handed to.

#include <string>

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "player/Fclsplywavfil.h"
#include "serial/Mscommlib_ocx.h"

class TForm1 : public TForm {
public:  // the components and handlers that the form definition names
    TMSComm* MSComm1 = DefinedComponent<TMSComm>("MSComm1");
    TLabel* Label1 = DefinedComponent<TLabel>("Label1");
    TComboBox* cbxCptNum = DefinedComponent<TComboBox>("cbxCptNum");
    void MSComm1Comm(TObject* Sender);
    void cbxCptNumChange(TObject* Sender);

private:
    TclsPlyWavFil* FpPlyWavFil = nullptr;

public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;

    /// Sets the line up and opens the port that the chooser names, closing the open one first.
    void InitCpt();
};

extern TForm1* Form1;
extern const TFormDefinition Form1Definition;
