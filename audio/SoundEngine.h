#pragma once
/// The end of the sound engine, before main returns. Its threads (the loader's, the output's, the
/// device's and a sound server's loop) are otherwise ended by the destructors of its statics, from
/// exit(), and Windows' C runtime holds its lock of the exit functions while it runs them: a thread
/// that needs that lock to end (a first use of something registered with atexit), or the loader
/// lock, would then never end, and exit() would wait for it forever.

/// Ends the loader, which fills the output's cache, then the output, cutting off a sound that still
/// plays: no thread of the engine's is left. A sound asked for after it stays silent and starts no
/// thread again.
void EndSoundEngine();
