#include "app/WorkingFolder.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_view_literals;

const std::string_view CharactersLeavingTheFolder = "/\0"sv;

bool MayRead(const char* AFolder)
{
    return access(AFolder, R_OK) == 0;
}

// A removed folder stays the program's working directory, with no name left that leads to it.
bool WorkingFolderIsRemoved()
{
    struct stat here {};
    return stat(".", &here) == 0 && here.st_nlink == 0;
}
