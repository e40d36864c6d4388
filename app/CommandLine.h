#pragma once
/// tavrino [FOLDER]: the program's own command line, beside Qt's options (-platform, -display,
/// ...), which Qt takes out of the arguments first. FOLDER is the folder of sounds; without it,
/// the working directory.

#include <optional>

/// --help and --version, before anything else, so that they work without a display. Returns the
/// status to exit with at once when one of them was given.
std::optional<int> AnswerInformationOptions(int argc, char** argv);

/// What is left once Qt has taken its own options: enters FOLDER when one is given. Returns the
/// status to exit with at once when the arguments cannot be used (an unknown option: 2).
std::optional<int> EnterFolder(int argc, char** argv);
