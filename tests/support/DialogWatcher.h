#pragma once
/// Answers the message dialogs that come up while it lives, as a person would by pressing OK,
/// and keeps their texts.

#include <string>
#include <vector>

class DialogWatcher {
public:
    DialogWatcher();
    ~DialogWatcher();
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    const std::vector<std::string>& Texts() const { return FTexts; }
    /// True while every dialog showed its text as plain text, not as rich text.
    bool AllPlain() const { return FAllPlain; }

private:
    class Filter;
    Filter* FFilter;
    std::vector<std::string> FTexts;
    bool FAllPlain = true;
};
