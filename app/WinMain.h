#pragma once
/// The program's entry: builds the main window and runs the message loop. 0 once the window has
/// been closed; 1 when start-up failed, after the failure has been shown.
///
/// It is called from main(), on Windows too. There GCC gives WinMain C linkage, as it does main(),
/// but the C runtime's start-up calls main() whichever subsystem the program is of: the main() of
/// mingw's own that would call WinMain in its place is linked only into a program that has none.

#include "platform/win/windef.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
