#include "platform/vcl/StdCtrls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "platform/vcl/SysUtils.h"

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel), FLabel(static_cast<QLabel*>(Widget()))
{
    FLabel->setTextFormat(Qt::PlainText);
}

void TLabel::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    if (AName == "Caption")
        FLabel->setText(QString::fromStdString(AValue));
    else if (AName == "AutoSize")
        FAutoSize = AValue == "True";
    else
        TControl::SetDefinedProperty(AName, AValue);
    if (AName == "Width")
        FDesignedWidth = FLabel->width();
    if (FAutoSize)
        FitCaption();
}

// The form was laid out for its font. Where the machine lacks it, another font's wider letters
// would run past the room the designer gave the caption, so the caption is made smaller to fit.
void TLabel::FitCaption()
{
    QFont font = FLabel->font();
    while (FDesignedWidth > 0 && FLabel->sizeHint().width() > FDesignedWidth && font.pixelSize() > 6) {
        font.setPixelSize(font.pixelSize() - 1);
        FLabel->setFont(font);
    }
    FLabel->resize(FLabel->sizeHint());
}

TComboBox::TComboBox(TComponent* AOwner)
    : TControl(AOwner, new QComboBox), FComboBox(static_cast<QComboBox*>(Widget()))
{
    FComboBox->setEditable(true);
    FComboBox->setInsertPolicy(QComboBox::NoInsert);  // typed text is not added to the list
    QObject::connect(FComboBox, &QComboBox::editTextChanged, FComboBox, [this](const QString& AText) {
        // Typed text that is an item's makes that item the current one, as a pick does: the arrow
        // keys, the wheel and the list then go on from the number shown, not from the last one picked.
        if (const int item = FComboBox->findText(AText, Qt::MatchExactly); item >= 0 && item != FComboBox->currentIndex()) {
            const QSignalBlocker quiet(FComboBox);
            FComboBox->setCurrentIndex(item);
        }
        // A pick that changes the text reports it here and then as activated; so does Qt when the
        // chooser loses its focus (to a message, say) holding the text of an item. The mark lasts
        // until the framework's loop runs again after the handler.
        FTextChanged = true;
        const unsigned change = ++FTextChanges;
        DoEvent(OnChange);
        QTimer::singleShot(0, FComboBox, [this, change] {
            if (change == FTextChanges)
                FTextChanged = false;
        });
    });
    // Picking the item already shown changes no text, but it is a choice all the same: picking the
    // port again once its device is back is how it is opened anew.
    QObject::connect(FComboBox, &QComboBox::activated, FComboBox, [this] {
        if (!FTextChanged)
            DoEvent(OnChange);
        FTextChanged = false;
    });
}

std::string TComboBox::Text() const
{
    return FComboBox->currentText().toStdString();
}

void TComboBox::SetText(const std::string& AText)
{
    FComboBox->setEditText(QString::fromStdString(AText));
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
