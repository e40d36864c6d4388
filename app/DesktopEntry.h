#pragma once
/// Ties the program's windows to its installed menu entry, tavrino.desktop, and its icon, so that
/// task bars and docks show it as Tavrino, with its icon, on X11 and Wayland alike. Run from where
/// it was built, with no icon installed, the windows simply have none. On Windows, nothing: the
/// program's resources give it its icon.

void TakeDesktopIdentity();
