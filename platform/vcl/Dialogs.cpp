#include "platform/vcl/Dialogs.h"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/vcl/Forms.h"

namespace {

// A box belongs to the window it is about, so that the window manager keeps the two together: a
// box of no window's could be minimised on its own, leaving the window unanswering behind it.
QWidget* OwningWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !qobject_cast<QMessageBox*>(window))
            return window;
    }
    return nullptr;
}

}  // namespace

void ShowMessage(const std::string& Msg)
{
    ShowMessageBox(Msg, Application ? Application->Title : "", TMessageIcon::Information);
}

void ShowMessageBox(const std::string& AText, const std::string& ACaption, TMessageIcon AIcon)
{
    std::fprintf(stderr, "tavrino: %s\n", AText.c_str());
    std::fflush(stderr);

    QMessageBox box(OwningWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(QString::fromStdString(ACaption));
    box.setText(QString::fromStdString(AText));
    box.setIcon(AIcon == TMessageIcon::Error     ? QMessageBox::Critical
                : AIcon == TMessageIcon::Warning ? QMessageBox::Warning
                                                 : QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Ok);
    // Without a screen nobody can press OK, and a box left waiting would hold the program for
    // ever (a box without a screen, at boot, before its device is plugged in): it is answered as
    // soon as it is up, and the line above is what is left of it.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        QTimer::singleShot(0, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}
