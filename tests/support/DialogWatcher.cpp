#include "tests/support/DialogWatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

DialogWatcher::DialogWatcher() : FTimer(new QTimer)
{
    QObject::connect(FTimer, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            FTexts.push_back(box->text().toStdString());
            FAllPlain = FAllPlain && box->textFormat() == Qt::PlainText;
            box->done(QMessageBox::Ok);
        }
    });
    FTimer->start(10);
}

DialogWatcher::~DialogWatcher()
{
    delete FTimer;
}
