#pragma once
/// The serial communications control's type library: its properties' dispatch ids and its
/// enumerations.

namespace Mscommlib_tlb {

enum DispId : int {
    CommPort = 4,
    DTREnable = 9,
    Handshaking = 10,
    InBufferCount = 12,
    InputLen = 14,
    NullDiscard = 16,
    PortOpen = 20,
    RThreshold = 21,
    RTSEnable = 22,
    Settings = 23,
    Input = 26,
    InputMode = 29,
};

/// The dispatch id of the OnComm event.
inline constexpr int OnCommEvent = 1;

enum HandshakeConstants : int { comNone = 0, comXOnXoff = 1, comRTS = 2, comRTSXOnXOff = 3 };
enum InputModeConstants : int { comInputModeText = 0, comInputModeBinary = 1 };

}  // namespace Mscommlib_tlb
