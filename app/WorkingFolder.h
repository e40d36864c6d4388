#pragma once
/// The working directory, the folder of sounds, as each system has it.

#include <string_view>

/// The characters that, in a file name made of what the device sent, would lead out of the
/// folder (to another folder, or another drive) or end the name early (NUL).
extern const std::string_view CharactersLeavingTheFolder;

/// False for a folder this user may not read, which cannot be watched, nor is it asked to be.
bool MayRead(const char* AFolder);

/// True once the working directory has been removed while the program was in it.
bool WorkingFolderIsRemoved();
