/*
 * Passes typed property access through to the control as variants, by dispatch id, and routes its
 * events back to the derived class.
 */
#include "platform/vcl/OleCtrls.h"

#include "platform/vcl/SysUtils.h"

TOleControl::TOleControl(TComponent* AOwner, std::unique_ptr<OleDispatch> AControl)
    : TComponent(AOwner), FControl(std::move(AControl))
{
    // InvokeEvent is pure virtual here, so no event may arrive before the derived constructor
    // runs.
    FControl->EventSink = [this](int dispId) { InvokeEvent(dispId); };
}

int16_t TOleControl::GetSmallintProp(int AIndex)
{
    // Throws unless the variant holds an int32_t; the cast keeps the low 16 bits.
    return static_cast<int16_t>(FControl->GetProperty(AIndex).AsInteger());
}

void TOleControl::SetSmallintProp(int AIndex, int16_t AValue)
{
    FControl->SetProperty(AIndex, OleVariant(int32_t{AValue}));
}

void TOleControl::SetWideStringProp(int AIndex, const WideString& AValue)
{
    FControl->SetProperty(AIndex, OleVariant(AValue));
}

void TOleControl::SetTOleEnumProp(int AIndex, TOleEnum AValue)
{
    FControl->SetProperty(AIndex, OleVariant(AValue));
}

OleVariant TOleControl::GetOleVariantProp(int AIndex)
{
    return FControl->GetProperty(AIndex);
}

void TOleControl::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    // Dropped unread, so even a malformed number raises nothing here.
    if (AName == "Left" || AName == "Top" || AName == "Width" || AName == "Height")
        return;
    TComponent::SetDefinedProperty(AName, AValue);
}
