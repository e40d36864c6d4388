#pragma once
/// The program's entry: builds the main window and runs the message loop. 0 once the window has
/// been closed; 1 when start-up failed, after the failure has been shown.
///
/// It is called from main(), on Windows too: it has C++ linkage, so the C runtime's start-up,
/// which looks for an extern "C" WinMain only where there is no main(), never takes it for its own.

#include "platform/win/windef.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
