#include "platform/vcl/Dialogs.h"

#include <cstdio>

#include <QMessageBox>

#include "platform/vcl/Forms.h"

void ShowMessage(const std::string& Msg)
{
    ShowMessageBox(Msg, Application ? Application->Title : "", TMessageIcon::Information);
}

void ShowMessageBox(const std::string& AText, const std::string& ACaption, TMessageIcon AIcon)
{
    std::fprintf(stderr, "tavrino: %s\n", AText.c_str());
    std::fflush(stderr);

    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromStdString(ACaption));
    box.setText(QString::fromStdString(AText));
    box.setIcon(AIcon == TMessageIcon::Error     ? QMessageBox::Critical
                : AIcon == TMessageIcon::Warning ? QMessageBox::Warning
                                                 : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
