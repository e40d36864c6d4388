#include "tests/support/DialogWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

// Each box is seen as it comes up, so that one answered at once, as on a platform without a
// screen, is seen too; one still waiting is answered with OK.
class DialogWatcher::Filter : public QObject {
public:
    explicit Filter(DialogWatcher& AWatcher) : FWatcher(AWatcher) {}

    bool eventFilter(QObject* AObject, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(AObject)) {
                FWatcher.FTexts.push_back(box->text().toStdString());
                FWatcher.FOwners.push_back(box->parentWidget());
                FWatcher.FAllPlain = FWatcher.FAllPlain && box->textFormat() == Qt::PlainText;
                QTimer::singleShot(0, box, [box] {
                    if (box->isVisible())
                        box->done(QMessageBox::Ok);
                });
            }
        }
        return false;
    }

private:
    DialogWatcher& FWatcher;
};

DialogWatcher::DialogWatcher() : FFilter(new Filter(*this))
{
    QApplication::instance()->installEventFilter(FFilter);
}

DialogWatcher::~DialogWatcher()
{
    QApplication::instance()->removeEventFilter(FFilter);
    delete FFilter;
}
