#pragma once
/// TMSComm: the serial communications control as a component on a form. Each property reads and
/// writes through the host's accessor for its type, by its dispatch id, so that
/// `MSComm1->PortOpen = false` is the property write it looks like.

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/vcl/OleCtrls.h"
#include "serial/Mscommlib_tlb.h"

class TMSComm;

/// A property of the control as C++ spells it. Reading calls Getter and writing calls Setter, each
/// with the property's dispatch id; a property without one of them cannot be read, or written.
template <typename T, auto Getter, auto Setter>
class TMSCommProperty {
public:
    TMSCommProperty(TMSComm& AControl, int AIndex) : FControl(AControl), FIndex(AIndex) {}
    operator T() const
        requires(!std::is_null_pointer_v<decltype(Getter)>)
    {
        return (FControl.*Getter)(FIndex);
    }
    TMSCommProperty& operator=(const T& AValue)
        requires(!std::is_null_pointer_v<decltype(Setter)>)
    {
        (FControl.*Setter)(FIndex, AValue);
        return *this;
    }

private:
    TMSComm& FControl;
    int FIndex;
};

class TMSComm : public TOleControl {
public:
    explicit TMSComm(TComponent* AOwner);

    bool GetWordBoolProp(int AIndex);
    void SetWordBoolProp(int AIndex, bool AValue);

    TNotifyEvent OnComm;
    void SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler) override;

private:
    // The property kinds, by the accessors they go through.
    using WordBoolProperty = TMSCommProperty<bool, &TMSComm::GetWordBoolProp, &TMSComm::SetWordBoolProp>;
    using SmallintProperty = TMSCommProperty<int16_t, &TOleControl::GetSmallintProp, &TOleControl::SetSmallintProp>;
    using WideStringProperty = TMSCommProperty<WideString, nullptr, &TOleControl::SetWideStringProp>;
    using OleEnumProperty = TMSCommProperty<TOleEnum, nullptr, &TOleControl::SetTOleEnumProp>;
    using OleVariantProperty = TMSCommProperty<OleVariant, &TOleControl::GetOleVariantProp, nullptr>;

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
