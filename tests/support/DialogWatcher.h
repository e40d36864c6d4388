#pragma once
/// Answers the message dialogs that come up while it lives, as a person would by pressing OK,
/// and keeps their texts.

#include <string>
#include <vector>

class QWidget;

class DialogWatcher {
public:
    DialogWatcher();
    ~DialogWatcher();
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    const std::vector<std::string>& Texts() const { return FTexts; }
    /// True while every dialog showed its text as plain text, not as rich text.
    bool AllPlain() const { return FAllPlain; }
    /// The window each dialog belonged to (null for none).
    const std::vector<const QWidget*>& Owners() const { return FOwners; }

private:
    class Filter;
    Filter* FFilter;
    std::vector<std::string> FTexts;
    std::vector<const QWidget*> FOwners;
    bool FAllPlain = true;
};
