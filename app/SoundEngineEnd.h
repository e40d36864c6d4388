#pragma once
/// Ends the sound engine (EndSoundEngine) as the application lets go of its components. Made before
/// the windows, it goes after them, however the program ends: once the message loop is over, and,
/// on Windows, at the end of the session, which ends the process before main would return.

#include "platform/vcl/Classes.h"

class SoundEngineEnd : public TComponent {
public:
    using TComponent::TComponent;
    ~SoundEngineEnd() override;
};
