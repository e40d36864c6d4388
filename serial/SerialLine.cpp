/*
 * Words and throws the failures the systems' lines share.
 */
#include "serial/SerialLine.h"

#include "platform/vcl/SysUtils.h"

void SerialLine::Refuse(const std::string& AWhat) const
{
    throw Exception(PortName() + AWhat);
}

std::string SerialLine::InUse(const std::string& AWho)
{
    // Begins with a space because Refuse joins it straight onto the port's name.
    return " is in use by another program" + AWho + "; close that program or pick another port";
}
