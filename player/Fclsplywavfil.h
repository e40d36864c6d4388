#pragma once
/// TclsPlyWavFil: plays one sound file, named by the caller, without holding up the window.

#include <cstdint>
#include <string>

class TclsPlyWavFil {
public:
    /// Starts playing the file AName (relative to the working directory) with the sound flags
    /// AFlags. True when playback was started; false, after telling the user in a message
    /// dialog, when the file does not exist. Pending window messages are handled before and
    /// after the sound starts, so other handlers can run inside this call.
    bool PlyFil(std::string AName, int32_t AFlags);
};
