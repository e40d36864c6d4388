#include "platform/vcl/Forms.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"

TApplication* Application = nullptr;

namespace {

// While Qt sets up the screen, a display it cannot reach ends in an abort that tells the user to
// reinstall: the user is told instead what is missing, and how to run without a window.
bool StartingQt = false;
QtMessageHandler QtDefaultHandler = nullptr;

// What is missing, for the line that says so: on a Wayland desktop, Qt takes the Wayland display
// where it has the support for it, and the X display otherwise (XWayland's).
std::string WhyNoDisplay()
{
    const std::string x = "DISPLAY is not set, or that display cannot be reached";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        return x;
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    if (QDir(plugins).entryList({"libqwayland*"}).isEmpty())
        return "the Wayland display " + std::string(wayland) + " needs Qt's Wayland support, which is not installed "
               "(sudo apt-get install qt6-wayland), and " + x;
    return "the Wayland display " + std::string(wayland) + " cannot be reached, and " + x;
}

void OnQtMessage(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage)
{
    if (StartingQt && AType == QtFatalMsg) {
        std::fprintf(stderr, "tavrino: there is no display to show the window on (%s); set DISPLAY, or run with "
                             "QT_QPA_PLATFORM=offscreen to run without a window\n", WhyNoDisplay().c_str());
        _exit(1);
    }
    if (StartingQt)
        return;  // the platform's lines about setting itself up: the one above replaces them where it fails
    if (AMessage == "This plugin does not support propagateSizeHints()")
        return;  // what Qt's offscreen platform says of every message box: nothing to act on
    QtDefaultHandler(AType, AContext, AMessage);
}

// SIGTERM, SIGINT and SIGHUP end the program as closing its window does: a signal handler may do
// almost nothing, so it only wakes the message loop, which then closes the windows. They are
// caught from before Qt starts: one that comes while the program is still starting up (opening
// its port, or showing why it could not) is answered as soon as a loop runs, never by the
// system's default of ending the program where it stands, with its port's lock file half written.
int SignalPipe[2] = {-1, -1};

void OnEndingSignal(int)
{
    const char signalled = 1;
    [[maybe_unused]] auto written = write(SignalPipe[1], &signalled, 1);
}

void CatchEndingSignals()
{
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Standard error may be a pipe whose reader has gone (tavrino 2>&1 | head): a message written
    // there is lost, and the program goes on.
    signal(SIGPIPE, SIG_IGN);
}

QApplication* StartQt(int& argc, char** argv)
{
    CatchEndingSignals();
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
    if (SignalPipe[0] < 0)
        return;
    FEnding = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FEnding.get(), &QSocketNotifier::activated, [] {
        char signalled[16];
        while (read(SignalPipe[0], signalled, sizeof signalled) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::exit(0);  // a message box that is up ends too, as if OK had been pressed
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
