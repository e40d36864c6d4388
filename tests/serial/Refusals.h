#pragma once
/// Writes the serial control must refuse, each with words its refusal must contain: a table for
/// the rules every system shares and for each system's own devices.

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_ocx.h"

struct Refusal {
    std::function<void(TMSComm&)> Write;
    std::string Message;
};

/// Each write on a control of its own: refused with its message, and the port left closed.
inline void ExpectEachRefused(std::initializer_list<Refusal> ARefusals)
{
    for (const Refusal& refusal : ARefusals) {
        TMSComm comm(nullptr);
        try {
            refusal.Write(comm);
            ADD_FAILURE() << "not refused: " << refusal.Message;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(refusal.Message), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(comm.PortOpen);
    }
}
