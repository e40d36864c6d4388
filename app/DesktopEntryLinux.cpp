/*
 * Sets the entry name and icon application-wide, before main builds the window.
 */
#include "app/DesktopEntry.h"

#include <QApplication>
#include <QIcon>

void TakeDesktopIdentity()
{
    QGuiApplication::setDesktopFileName("tavrino");
    QApplication::setWindowIcon(QIcon::fromTheme("tavrino"));
}
