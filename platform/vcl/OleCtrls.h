#pragma once
/// The host of an OLE control: a component on a form that reaches the control's properties
/// by dispatch id and hears its events.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Variants.h"

/// The control's automation side: its properties by dispatch id, and the events it raises.
class OleDispatch {
public:
    virtual ~OleDispatch() = default;
    /// Both throw Exception, with the control's own message, for a value or an id it refuses.
    virtual OleVariant GetProperty(int ADispId) = 0;
    virtual void SetProperty(int ADispId, const OleVariant& AValue) = 0;

    /// Set by the host: called on the window thread with the dispatch id of each event raised.
    std::function<void(int ADispId)> EventSink;
};

class TOleControl : public TComponent {
public:
    TOleControl(TComponent* AOwner, std::unique_ptr<OleDispatch> AControl);

    int16_t GetSmallintProp(int AIndex);
    void SetSmallintProp(int AIndex, int16_t AValue);
    void SetWideStringProp(int AIndex, const WideString& AValue);
    void SetTOleEnumProp(int AIndex, TOleEnum AValue);
    OleVariant GetOleVariantProp(int AIndex);

    /// The design-time place of the control; it has no window of its own at run time.
    void SetDefinedProperty(const std::string& AName, const std::string& AValue) override;

protected:
    OleDispatch& DefaultDispatch() { return *FControl; }
    /// Called for every event the control raises, by the event's dispatch id.
    virtual void InvokeEvent(int ADispId) = 0;

private:
    std::unique_ptr<OleDispatch> FControl;
};
