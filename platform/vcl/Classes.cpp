/*
 * Keeps the tree of components that own one another and runs their event handlers. The constructor
 * enters a component in its owner's list and the destructor takes it out, so one deleted on its
 * own is not freed again with its owner. The base setters know no names and throw.
 */
#include "platform/vcl/Classes.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/vcl/SysUtils.h"

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner)
        std::erase(FOwner->FComponents, this);
}

void TComponent::DestroyComponents()
{
    // The list is looked at afresh each time, because every delete changes it.
    while (!FComponents.empty())
        delete FComponents.back();  // its destructor takes it off the list
}

TComponent* TComponent::FindComponent(std::string_view AName) const
{
    auto found = std::ranges::find_if(FComponents, [&](TComponent* c) { return c->Name == AName; });
    return found == FComponents.end() ? nullptr : *found;
}

void TComponent::SetDefinedProperty(const std::string& AName, const std::string&)
{
    throw Exception(Name + ": the form definition sets an unknown property '" + AName + "'");
}

void TComponent::SetDefinedEvent(const std::string& AName, TNotifyEvent)
{
    throw Exception(Name + ": the form definition wires an unknown event '" + AName + "'");
}

void TComponent::DoEvent(const TNotifyEvent& AHandler)
{
    // An unset handler is normal, and calling an empty std::function would throw.
    if (!AHandler)
        return;
    // Qt cannot carry an exception through its event loop, so a failing handler ends here.
    try {
        AHandler(this);
    } catch (...) {
        Application->HandleException(this);
    }
}
