#pragma once
/// TMSComm: the serial communications control as a component on a form. Each property reads and
/// writes through the host's accessor for its type, by its dispatch id, so that
/// `MSComm1->PortOpen = false` is the property write it looks like.

#include <cstdint>
#include <string>

#include "platform/vcl/OleCtrls.h"
#include "serial/Mscommlib_tlb.h"

class TMSComm : public TOleControl {
public:
    explicit TMSComm(TComponent* AOwner);

    bool GetWordBoolProp(int AIndex);
    void SetWordBoolProp(int AIndex, bool AValue);

    TNotifyEvent OnComm;
    void SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler) override;

private:
    // The property kinds, by the accessors they go through.
    class WordBoolProperty {
    public:
        WordBoolProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
        operator bool() const { return FControl.GetWordBoolProp(FIndex); }
        WordBoolProperty& operator=(bool AValue) { FControl.SetWordBoolProp(FIndex, AValue); return *this; }
    private:
        TMSComm& FControl;
        int FIndex;
    };
    class SmallintProperty {
    public:
        SmallintProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
        operator int16_t() const { return FControl.GetSmallintProp(FIndex); }
        SmallintProperty& operator=(int16_t AValue) { FControl.SetSmallintProp(FIndex, AValue); return *this; }
    private:
        TMSComm& FControl;
        int FIndex;
    };
    class WideStringProperty {
    public:
        WideStringProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
        WideStringProperty& operator=(const WideString& AValue) { FControl.SetWideStringProp(FIndex, AValue); return *this; }
    private:
        TMSComm& FControl;
        int FIndex;
    };
    class OleEnumProperty {
    public:
        OleEnumProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
        OleEnumProperty& operator=(TOleEnum AValue) { FControl.SetTOleEnumProp(FIndex, AValue); return *this; }
    private:
        TMSComm& FControl;
        int FIndex;
    };
    class OleVariantProperty {
    public:
        OleVariantProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
        operator OleVariant() const { return FControl.GetOleVariantProp(FIndex); }
    private:
        TMSComm& FControl;
        int FIndex;
    };

public:
    WordBoolProperty PortOpen {*this, Mscommlib_tlb::PortOpen};
    SmallintProperty CommPort {*this, Mscommlib_tlb::CommPort};
    WideStringProperty Settings {*this, Mscommlib_tlb::Settings};
    OleEnumProperty Handshaking {*this, Mscommlib_tlb::Handshaking};
    SmallintProperty RThreshold {*this, Mscommlib_tlb::RThreshold};
    OleEnumProperty InputMode {*this, Mscommlib_tlb::InputMode};
    SmallintProperty InputLen {*this, Mscommlib_tlb::InputLen};
    WordBoolProperty NullDiscard {*this, Mscommlib_tlb::NullDiscard};
    WordBoolProperty DTREnable {*this, Mscommlib_tlb::DTREnable};
    WordBoolProperty RTSEnable {*this, Mscommlib_tlb::RTSEnable};
    SmallintProperty InBufferCount {*this, Mscommlib_tlb::InBufferCount};
    OleVariantProperty Input {*this, Mscommlib_tlb::Input};

protected:
    void InvokeEvent(int ADispId) override;
};
