/*
 * Places a Qt widget for each component and turns the text values of a form definition into its
 * geometry. Property names not handled here go on to TComponent.
 */
#include "platform/vcl/Controls.h"

#include <charconv>

#include <QWidget>

#include "platform/vcl/SysUtils.h"

TControl::TControl(TComponent* AOwner, QWidget* AWidget) : TComponent(AOwner), FWidget(AWidget)
{
    // An owner that is no control, such as the application, leaves the widget a top-level window.
    if (auto* parent = dynamic_cast<TControl*>(AOwner))
        FWidget->setParent(parent->Widget());
}

TControl::~TControl()
{
    // Qt deletes child widgets with their parent, so the reverse order would delete them twice.
    DestroyComponents();  // their widgets sit on this one and go first
    delete FWidget;
}

void TControl::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    QRect r = FWidget->geometry();
    // Moving keeps the size: Left 40 on a widget 100 wide leaves it 100 wide.
    if (AName == "Left")
        r.moveLeft(DefinedInt(*this, AName, AValue));
    else if (AName == "Top")
        r.moveTop(DefinedInt(*this, AName, AValue));
    else if (AName == "Width")
        r.setWidth(DefinedInt(*this, AName, AValue));
    else if (AName == "Height")
        r.setHeight(DefinedInt(*this, AName, AValue));
    else if (AName == "TabOrder")
        return;  // widgets take focus in the order they are made, which the definition follows
    else
        return TComponent::SetDefinedProperty(AName, AValue);
    FWidget->setGeometry(r);
}

int DefinedInt(const TComponent& AComponent, const std::string& AName, const std::string& AValue)
{
    int value = 0;
    auto [end, ec] = std::from_chars(AValue.data(), AValue.data() + AValue.size(), value);
    // "12px" parses as 12 but stops early, so it is refused, as are empty text and overflow.
    if (ec != std::errc() || end != AValue.data() + AValue.size())
        throw Exception(AComponent.Name + "." + AName + ": '" + AValue + "' is not a whole number");
    return value;
}
