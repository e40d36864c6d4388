#pragma once
/// Message dialogs. Each waits until it is closed, shows its text as plain text, and writes the
/// same text to standard error for whoever started the program from a terminal.

#include <string>

/// The simple message dialog: the text and one OK button.
void ShowMessage(const std::string& Msg);

enum class TMessageIcon { Information, Warning, Error };
void ShowMessageBox(const std::string& AText, const std::string& ACaption, TMessageIcon AIcon);
