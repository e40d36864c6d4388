#pragma once
/// The window framework's object model: components that own one another, and notify events.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

/// An event handler: the component that raised the event is passed as Sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

/// A component belongs to its owner, which frees it (last created first) when it is freed itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* FindComponent(std::string_view AName) const;

    std::string Name;

    /// Loading from a form definition: a property or an event named as the definition spells it.
    /// Both throw Exception for a name the component does not have or a value it cannot take.
    virtual void SetDefinedProperty(const std::string& AName, const std::string& AValue);
    virtual void SetDefinedEvent(const std::string& AName, TNotifyEvent AHandler);

protected:
    /// Frees the owned components, last created first.
    void DestroyComponents();
    /// Runs an event handler the way the framework always does: a failure is shown, the program goes on.
    void DoEvent(const TNotifyEvent& AHandler);

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

/// A component class as a form definition names it: its name, and how to make one.
struct TComponentClass {
    const char* ClassName;
    TComponent* (*Create)(TComponent* AOwner);
};

template <typename T>
constexpr TComponentClass ClassOf(const char* AClassName)
{
    return {AClassName, [](TComponent* AOwner) -> TComponent* { return new T(AOwner); }};
}
