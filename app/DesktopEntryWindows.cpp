#include "app/DesktopEntry.h"

// Windows takes the program's identity from the program itself: Explorer, the taskbar and Qt's
// windows all show the icon of its resources (tavrino.rc), and the taskbar groups its windows by
// the program's path.
void TakeDesktopIdentity()
{
}
