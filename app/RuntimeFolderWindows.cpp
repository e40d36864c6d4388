#include "app/RuntimeFolder.h"

// Windows has no runtime folder of the user's to find: its sound service and Qt need none.
void UseTheUsersRuntimeFolder()
{
}
