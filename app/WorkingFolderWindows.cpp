#include "app/WorkingFolder.h"

using namespace std::string_view_literals;

// Besides '/' and '\', a ':' names a drive ("c:x.wav" is x.wav in drive C's own working
// directory) or a stream of another file.
const std::string_view CharactersLeavingTheFolder = "/\\:\0"sv;

// Windows lets a folder be watched by whoever may list it, and says nothing of those who may not.
bool MayRead(const char*)
{
    return true;
}

// Windows does not let a folder be removed while it is a program's working directory.
bool WorkingFolderIsRemoved()
{
    return false;
}
