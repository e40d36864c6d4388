/*
 * Ends the two shared instances in turn, the loader first.
 */
#include "audio/SoundEngine.h"

#include "audio/SoundLoader.h"
#include "audio/SoundOutput.h"

void EndSoundEngine()
{
    SoundLoader::Instance().End();
    SoundOutput::Instance().End();
}
