#pragma once
/// The device on the other side of COM1, for a test under Wine: a pseudo-terminal that
/// wine-with-pty-as-com1 keeps on the Linux side, reached through the connection it offers.

#include <string>
#include <string_view>

class WineDevice {
public:
    /// False when the program was not started by wine-with-pty-as-com1.
    static bool Offered();
    WineDevice();
    ~WineDevice();
    WineDevice(const WineDevice&) = delete;
    WineDevice& operator=(const WineDevice&) = delete;

    /// What the device sends, all in one write; done once this returns.
    void Send(std::string_view ABytes);
    /// The line settings in force on the device's side: "speed 2400 csize 8 parenb 0 ...".
    std::string Line();
    /// The device goes away, as a pulled-out USB adapter does; and a device is back at the name.
    void Unplug();
    void Plug();

private:
    std::string Ask(const std::string& ARequest);

    unsigned long long FSocket;
};
