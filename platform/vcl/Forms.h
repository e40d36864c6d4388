#pragma once
/// The application object and forms: a window built from its form definition, and the message loop.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/SysUtils.h"

class QApplication;
class QObject;

using TDefinedValues = std::vector<std::pair<std::string, std::string>>;

/// One component of a form definition: its class, its name, its properties and its events,
/// each event naming the form's handler by name.
struct TComponentDefinition {
    TComponentClass Class;
    std::string Name;
    TDefinedValues Properties;
    TDefinedValues Events;
};

/// A form as the designer stored it: the window's own properties and its components, in order.
struct TFormDefinition {
    std::string Name;
    TDefinedValues Properties;
    std::vector<TComponentDefinition> Components;
};

/// A window. Its constructor builds the components of its form definition and wires their events
/// to the handlers the form class publishes.
class TForm : public TControl {
public:
    using TPublishedMethods = std::map<std::string, TNotifyEvent, std::less<>>;

    /// The handlers a form class offers its definition, by name.
    template <typename TFormClass>
    static TPublishedMethods Publish(TFormClass* AForm,
                                     std::initializer_list<std::pair<const char*, void (TFormClass::*)(TObject*)>> AMethods)
    {
        TPublishedMethods published;
        for (const auto& entry : AMethods)
            published.emplace(entry.first, [AForm, method = entry.second](TObject* Sender) { (AForm->*method)(Sender); });
        return published;
    }

    TForm(TComponent* AOwner, const TFormDefinition& ADefinition, const TPublishedMethods& AMethods);

    /// The component of this form's definition named so; Exception when it has none of that class.
    template <typename T>
    T* DefinedComponent(std::string_view AName) const
    {
        if (auto* found = dynamic_cast<T*>(FindComponent(AName)))
            return found;
        throw Exception(Name + ": the form definition has no component '" + std::string(AName) + "' of the class expected");
    }

    void SetDefinedProperty(const std::string& AName, const std::string& AValue) override;

    void Show();

private:
    void ApplyBorderStyle(const std::string& AStyle);
};

class TApplication : public TComponent {
public:
    /// Qt needs the program's arguments.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    std::string Title = "Tavrino";

    void Initialize();
    /// Makes a form owned by the application; the first one made is the main window.
    template <typename T>
    void CreateForm(T*& AReference)
    {
        AReference = nullptr;
        auto* form = new T(this);
        if (!FMainForm)
            FMainForm = form;
        AReference = form;
    }
    /// The message loop: shows the main window and returns once it has been closed.
    void Run();
    void ProcessMessages();

    void ShowException(const Exception* E);
    int MessageBox(const char* Text, const char* Caption, int Flags);
    /// The default handling of a failing event handler: the failure is shown.
    void HandleException(TObject* Sender);

private:
    std::unique_ptr<QApplication> FQt;
    std::unique_ptr<QObject> FEnding;  // what answers the system's requests to end
    TForm* FMainForm = nullptr;
};

extern TApplication* Application;
