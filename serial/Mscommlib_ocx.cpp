/*
 * Boolean properties pass through DefaultDispatch() by dispatch id, wrapped in an OleVariant on
 * writing, while events come the other way, by number, to the handler stored under the event's
 * name.
 */
#include "serial/Mscommlib_ocx.h"

#include "serial/SerialCommControl.h"

TMSComm::TMSComm(TComponent* AOwner) : TOleControl(AOwner, std::make_unique<SerialCommControl>()) {}

bool TMSComm::GetWordBoolProp(int AIndex)
{
    return DefaultDispatch().GetProperty(AIndex).AsBool();
}

void TMSComm::SetWordBoolProp(int AIndex, bool AValue)
{
    DefaultDispatch().SetProperty(AIndex, OleVariant(AValue));
}

void TMSComm::SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler)
{
    if (AName == "OnComm")
        OnComm = std::move(AHandler);
    else
        TOleControl::SetDefinedEvent(AName, std::move(AHandler));
}

void TMSComm::InvokeEvent(int ADispId)
{
    // Other ids are dropped here, not passed to the base.
    if (ADispId == Mscommlib_tlb::OnCommEvent)
        DoEvent(OnComm);
}
