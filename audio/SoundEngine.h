#pragma once
/// The end of the sound engine, before main returns. Its threads (the loader's, the output's, the
/// device's and a sound server's loop) are otherwise ended by the destructors of its statics, from
/// exit(), which holds the C runtime's locks while it runs them: a thread that needs one of those
/// locks to end (a first use of something the runtime registers with atexit; on Windows the loader
/// lock too) would then never end, and exit() would wait for it forever.

/// Ends the loader, which fills the output's cache, then the output, cutting off a sound that still
/// plays: no thread of the engine's is left. A sound asked for after it stays silent and starts no
/// thread again.
void EndSoundEngine();
