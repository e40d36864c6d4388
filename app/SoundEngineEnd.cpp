/*
 * Ends the sound engine from a destructor, so ownership decides when.
 */
#include "app/SoundEngineEnd.h"

#include "audio/SoundEngine.h"

SoundEngineEnd::~SoundEngineEnd()
{
    EndSoundEngine();
}
