#pragma once
/// A component with a widget: placed on its owner's widget, at the place the form definition gives.

#include <string>

#include "platform/vcl/Classes.h"

class QWidget;

class TControl : public TComponent {
public:
    /// Takes the widget, which is put on the owner's widget when the owner is a control.
    TControl(TComponent* AOwner, QWidget* AWidget);
    ~TControl() override;

    QWidget* Widget() const { return FWidget; }

    void SetDefinedProperty(const std::string& AName, const std::string& AValue) override;

private:
    QWidget* FWidget;
};

/// A whole number from a form definition; Exception naming the component and property otherwise.
int DefinedInt(const TComponent& AComponent, const std::string& AName, const std::string& AValue);
