// What the serial control refuses of its own, before any line is reached: the same on every system.

#include <gtest/gtest.h>

#include "tests/serial/Refusals.h"

TEST(SerialControl, RefusesValuesItCannotTakeWithASentenceNamingWhatIsWrong)
{
    // No row opens the port, so each refusal has to come from the assignment itself. The bad
    // Settings rows each break one thing and leave the rest valid, so that the sentence can be
    // pinned to it: "2400,n,9,1" is wrong in its data bits alone, and "2400,n,8" is refused for
    // having three fields instead of four.
    ExpectEachRefused({
        {[](TMSComm& c) { c.CommPort = 0; }, "COM0: there is no such port; port numbers start at 1"},
        {[](TMSComm& c) { c.CommPort = -3; }, "COM-3: there is no such port"},
        {[](TMSComm& c) { c.Settings = u"2400,x,8,1"; }, "\"2400,x,8,1\" are not valid: parity must be n, e, o, m or s"},
        {[](TMSComm& c) { c.Settings = u"2400,n,9,1"; }, "data bits must be 5, 6, 7 or 8"},
        {[](TMSComm& c) { c.Settings = u"2400,n,8,3"; }, "stop bits must be 1, 1.5 or 2"},
        {[](TMSComm& c) { c.Settings = u"fast,n,8,1"; }, "the baud rate must be a positive whole number"},
        {[](TMSComm& c) { c.Settings = u"2400,n,8"; }, "give baud, parity, data bits and stop bits"},
        {[](TMSComm& c) { c.Handshaking = 4; }, "Handshaking 4 is not valid"},
        {[](TMSComm& c) { c.InputMode = 1; }, "InputMode 1 is not supported: received data is handed over as text (0)"},
        {[](TMSComm& c) { c.InputLen = -1; }, "InputLen -1 is not valid"},
    });
}
