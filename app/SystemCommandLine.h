#pragma once
/// What of the command line is each system's own: where its messages can be read, what the help
/// says of the system's ports and settings, and FOLDER as the system hands it over.

#include <filesystem>

/// Before anything is written: standard output and error go where the user who started the
/// program can read them.
void ReachTheStartersConsole();

/// The help's middle: what COM1 to COM9 are on this system, and the environment it reads.
extern const char* const UsageOfTheSystem;

/// The argument AIndex of what is left of argv once Qt has taken its own options, as a path that
/// names the folder the user typed, whatever its language.
std::filesystem::path ArgumentPath(int argc, char** argv, int AIndex);
