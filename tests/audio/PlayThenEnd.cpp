// Plays a sound and returns from main the given number of microseconds later, as a program ended
// right after its first code does: the sound thread may still be connecting to the server.

#include <cstdlib>
#include <unistd.h>

#include "platform/win/mmsystem.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    PlaySoundA(argv[1], nullptr, SND_ASYNC | SND_FILENAME);
    usleep(useconds_t(std::atoi(argv[2])));
    return 0;
}
