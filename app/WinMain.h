#pragma once
/// The program's entry: builds the main window and runs the message loop. 0 once the window has
/// been closed; 1 when start-up failed, after the failure has been shown.

#include "platform/win/windef.h"

#define WINAPI

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
