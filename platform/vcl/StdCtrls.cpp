#include "platform/vcl/StdCtrls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/vcl/SysUtils.h"

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel), FLabel(static_cast<QLabel*>(Widget()))
{
    FLabel->setTextFormat(Qt::PlainText);
}

std::string TLabel::Caption() const
{
    return FLabel->text().toStdString();
}

void TLabel::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    if (AName == "Caption")
        FLabel->setText(QString::fromStdString(AValue));
    else if (AName == "AutoSize")
        FAutoSize = AValue == "True";
    else
        TControl::SetDefinedProperty(AName, AValue);
    if (FAutoSize)
        FLabel->resize(FLabel->sizeHint());
}

TComboBox::TComboBox(TComponent* AOwner)
    : TControl(AOwner, new QComboBox), FComboBox(static_cast<QComboBox*>(Widget()))
{
    FComboBox->setEditable(true);
    FComboBox->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
    QObject::connect(FComboBox, &QComboBox::editTextChanged, FComboBox, [this] { DoEvent(OnChange); });
}

std::string TComboBox::Text() const
{
    return FComboBox->currentText().toStdString();
}

void TComboBox::SetText(const std::string& AText)
{
    FComboBox->setEditText(QString::fromStdString(AText));
}

int TComboBox::ItemIndex() const
{
    return FComboBox->currentIndex();
}

void TComboBox::SetItemIndex(int AIndex)
{
    FComboBox->setCurrentIndex(AIndex);
}

void TComboBox::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    if (AName == "Items") {
        // One item a line, as the designer lists them.
        FComboBox->clear();
        FComboBox->addItems(QString::fromStdString(AValue).split('\n'));
    } else if (AName == "ItemIndex") {
        SetItemIndex(DefinedInt(*this, AName, AValue));
    } else if (AName == "Text") {
        SetText(AValue);
    } else if (AName == "MaxLength") {
        FComboBox->lineEdit()->setMaxLength(DefinedInt(*this, AName, AValue));
    } else if (AName == "ItemHeight") {
        return;  // Qt sizes list items to the font
    } else {
        TControl::SetDefinedProperty(AName, AValue);
    }
}

void TComboBox::SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler)
{
    if (AName == "OnChange")
        OnChange = std::move(AHandler);
    else
        TControl::SetDefinedEvent(AName, std::move(AHandler));
}
