/*
 * Plays the device behind COM1 by talking to a helper over a loopback TCP connection, at the port
 * number given in TAVRINO_TEST_DEVICE. The connection lasts as long as the object. Every request
 * goes through Ask, which sends one line and blocks until one line comes back, so answers stay
 * paired with their requests.
 */
#include "tests/serial/WineDevice.h"

#include <cstdlib>
#include <stdexcept>

#ifndef NOMINMAX
#define NOMINMAX  // no min and max macros from windows.h, which would break std::min and std::max
#endif
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>

bool WineDevice::Offered()
{
    return std::getenv("TAVRINO_TEST_DEVICE") != nullptr;
}

WineDevice::WineDevice()
{
    WSADATA data;
    // Offered() is asked first, so the getenv below cannot hand atoi a null.
    if (!Offered() || WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no device offered: run under tests/serial/wine-with-pty-as-com1");
    SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(std::atoi(std::getenv("TAVRINO_TEST_DEVICE"))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connection == INVALID_SOCKET
        || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot reach the device's side");
    FSocket = connection;
}

WineDevice::~WineDevice()
{
    closesocket(SOCKET(FSocket));
    WSACleanup();
}

std::string WineDevice::Ask(const std::string& ARequest)
{
    const std::string line = ARequest + "\n";
    if (send(SOCKET(FSocket), line.data(), int(line.size()), 0) != int(line.size()))
        throw std::runtime_error("the device's side is gone");
    std::string answer;
    // Reading byte by byte takes nothing past the newline; the empty() test keeps back() off an
    // empty string.
    for (char c; answer.empty() || answer.back() != '\n'; answer += c)
        if (recv(SOCKET(FSocket), &c, 1, 0) != 1)
            throw std::runtime_error("the device's side is gone");
    answer.pop_back();
    return answer;
}

void WineDevice::Send(std::string_view ABytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The byte is unsigned so that both indexes stay within 0 to 15: 0xff becomes "ff". As hex, a
    // zero or newline byte cannot break the request's line.
    for (unsigned char byte : ABytes)
        hex += {digits[byte >> 4], digits[byte & 15]};
    if (Ask("send " + hex) != "ok")
        throw std::runtime_error("the device could not send");
}

std::string WineDevice::Line()
{
    return Ask("line");
}

void WineDevice::Unplug()
{
    Ask("unplug");
}

void WineDevice::Plug()
{
    Ask("plug");
}
