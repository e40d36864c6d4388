#pragma once
/// The standard controls: a label and a combo box.

#include <string>

#include "platform/vcl/Controls.h"

class QComboBox;
class QLabel;

/// A label sizes itself to its caption in its font (AutoSize), as the designer did when it stored
/// the size, so that a font a few pixels wider than the designer's never cuts the caption off.
/// Where the machine lacks the designer's font and another's letters are wider still, the caption
/// is made smaller, so that it stays within the width the designer gave it.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    void SetDefinedProperty(const std::string& AName, const std::string& AValue) override;

private:
    QLabel* FLabel;
    void FitCaption();
    bool FAutoSize = true;
    int FDesignedWidth = 0;
};

/// A drop-down list whose text may also be typed. OnChange comes once for every change of the text,
/// whether an item is picked or a character typed, and once when the item shown is picked again.
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* AOwner);

    std::string Text() const;
    void SetText(const std::string& AText);
    void SetItemIndex(int AIndex);

    TNotifyEvent OnChange;

    void SetDefinedProperty(const std::string& AName, const std::string& AValue) override;
    void SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler) override;

    QComboBox* ComboBox() const { return FComboBox; }

private:
    QComboBox* FComboBox;
    bool FTextChanged = false;
    unsigned FTextChanges = 0;
};
