#include "platform/vcl/Forms.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QWidget>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Ending.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/NoDisplay.h"

TApplication* Application = nullptr;

namespace {

// While Qt sets up the screen, a display it cannot reach ends in an abort that tells the user to
// reinstall: the user is told instead what is missing, and how to run without a window.
bool StartingQt = false;
QtMessageHandler QtDefaultHandler = nullptr;

void OnQtMessage(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage)
{
    if (StartingQt && AType == QtFatalMsg) {
        std::fprintf(stderr, "tavrino: %s\n", NoDisplayMessage().c_str());
        std::_Exit(1);
    }
    if (StartingQt)
        return;  // the platform's lines about setting itself up: the one above replaces them where it fails
    if (AMessage == "This plugin does not support propagateSizeHints()")
        return;  // what Qt's offscreen platform says of every message box: nothing to act on
    QtDefaultHandler(AType, AContext, AMessage);
}

QApplication* StartQt(int& argc, char** argv)
{
    CatchEndingRequests();
    QtDefaultHandler = qInstallMessageHandler(OnQtMessage);
    StartingQt = true;
    auto* qt = new QApplication(argc, argv);
    StartingQt = false;
    return qt;
}

}  // namespace

TForm::TForm(TComponent* AOwner, const TFormDefinition& ADefinition, const TPublishedMethods& AMethods)
    : TControl(AOwner, new QWidget)
{
    Name = ADefinition.Name;
    for (const auto& [property, value] : ADefinition.Properties)
        SetDefinedProperty(property, value);
    for (const auto& definition : ADefinition.Components) {
        TComponent* component = definition.Class.Create(this);
        component->Name = definition.Name;
        for (const auto& [property, value] : definition.Properties)
            component->SetDefinedProperty(property, value);
        for (const auto& [event, handlerName] : definition.Events) {
            auto handler = AMethods.find(handlerName);
            if (handler == AMethods.end())
                throw Exception(Name + ": the form definition wires " + definition.Name + "." + event
                                + " to a handler '" + handlerName + "' that the form does not have");
            component->SetDefinedEvent(event, handler->second);
        }
    }
}

void TForm::SetDefinedProperty(const std::string& AName, const std::string& AValue)
{
    QWidget* w = Widget();
    if (AName == "Left")
        w->move(DefinedInt(*this, AName, AValue), w->y());
    else if (AName == "Top")
        w->move(w->x(), DefinedInt(*this, AName, AValue));
    else if (AName == "ClientWidth")
        w->resize(DefinedInt(*this, AName, AValue), w->height());
    else if (AName == "ClientHeight")
        w->resize(w->width(), DefinedInt(*this, AName, AValue));
    else if (AName == "BorderStyle")
        ApplyBorderStyle(AValue);
    else if (AName == "Caption")
        w->setWindowTitle(QString::fromStdString(AValue));
    else if (AName == "Color")
        SetColor(*w, AValue);
    else if (AName.starts_with("Font."))
        SetFont(*w, AName.substr(5), AValue);
    else if (AName == "PixelsPerInch" || AName == "TextHeight")
        return;  // the designer's screen, which Qt's own scaling stands in for
    else
        TControl::SetDefinedProperty(AName, AValue);
}

void TForm::ApplyBorderStyle(const std::string& AStyle)
{
    if (AStyle != "bsDialog")
        throw Exception(Name + ".BorderStyle: '" + AStyle + "' is not a border style this framework knows");
    // A dialog frame: a caption and a close box, no resizing, no maximizing.
    Widget()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                             | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void TForm::Show()
{
    QWidget* w = Widget();
    if (!Widget()->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint))
        return w->show();
    w->setFixedSize(w->size());
    w->show();
}

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), FQt(StartQt(argc, argv))
{
    Application = this;
    const auto close = [] {
        QApplication::closeAllWindows();
        QApplication::exit(0);  // a message box that is up ends too, as if OK had been pressed
    };
    FEnding = AnswerEndingRequests(close, [this, close] {
        close();
        // What follows the loop's end: the forms go, the main window's port closed first.
        DestroyComponents();
        FMainForm = nullptr;
    });
}

TApplication::~TApplication()
{
    // The forms go before Qt does: their widgets need it.
    DestroyComponents();
    FMainForm = nullptr;
    Application = nullptr;
}

void TApplication::Initialize()
{
    QApplication::setApplicationName(QString::fromStdString(Title));
    // A steady caret: the program is left running for hours, and a blinking one would wake it
    // twice a second for nothing else.
    QApplication::setCursorFlashTime(0);
}

void TApplication::Run()
{
    if (!FMainForm)
        return;
    FMainForm->Show();
    QApplication::exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const Exception* E)
{
    ShowMessageBox(E->Message(), Title, TMessageIcon::Error);
}

int TApplication::MessageBox(const char* Text, const char* Caption, int)
{
    ShowMessageBox(Text, Caption, TMessageIcon::Warning);
    return 1;  // IDOK: the one button
}

void TApplication::HandleException(TObject*)
{
    try {
        throw;
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::exception& e) {
        Exception wrapped(e.what());
        ShowException(&wrapped);
    } catch (...) {
        Exception unknown("An unexpected failure of unknown kind");
        ShowException(&unknown);
    }
}
