// The serial control on Windows' line, under Wine: COM1 is a pseudo-terminal that
// wine-with-pty-as-com1 keeps on the Linux side, and the test plays the device through it.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_ocx.h"
#include "tests/serial/WineDevice.h"

using namespace std::chrono_literals;

namespace {

// Handles the window thread's events until ADone, or a deadline that only a failing test meets.
bool PumpUntil(const std::function<bool()>& ADone, std::chrono::milliseconds ATimeout = 30s)
{
    const QDeadlineTimer deadline(ATimeout);
    while (!ADone()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// COM1 as InitCpt sets it up, with what OnComm found each time.
class ComOne : public testing::Test {
protected:
    void SetUp() override
    {
        if (!WineDevice::Offered())
            GTEST_SKIP() << "COM1 is a pseudo-terminal only when run by tests/serial/wine-with-pty-as-com1";
        Device = std::make_unique<WineDevice>();
        Comm->OnComm = [this](TObject*) { Texts.push_back(VarToStr(Comm->Input)); };
        Comm->CommPort = 1;
        Comm->Settings = u"2400,n,8,1";
        Comm->Handshaking = 0;
        Comm->RThreshold = 1;
        Comm->InputMode = 0;
        Comm->InputLen = 0;
        Comm->NullDiscard = false;
        Comm->DTREnable = true;
        Comm->RTSEnable = true;
    }

    std::unique_ptr<WineDevice> Device;
    std::unique_ptr<TMSComm> Comm = std::make_unique<TMSComm>(nullptr);
    std::vector<std::string> Texts;
};

}  // namespace

TEST_F(ComOne, OpensAt2400BaudEightBitsNoParityOneStopBitRawWithoutFlowControl)
{
    Comm->PortOpen = true;
    ASSERT_TRUE(Comm->PortOpen);
    EXPECT_EQ(Device->Line(), "speed 2400 csize 8 parenb 0 parodd 0 cstopb 0 crtscts 0 ixon 0 ixoff 0 icanon 0 echo 0");

    // Another framing, set while the port is open. Linux's pseudo-terminals always report 8 data
    // bits and no parity; the kind of parity asked for stays. (Wine refuses any flow control on a
    // pseudo-terminal, ERROR_INVALID_PARAMETER, so none is asked for here.)
    Comm->Settings = u"9600,o,7,2";
    EXPECT_EQ(Device->Line(), "speed 9600 csize 8 parenb 0 parodd 1 cstopb 1 crtscts 0 ixon 0 ixoff 0 icanon 0 echo 0");
}

TEST_F(ComOne, AByteArrivesAsOnCommWithItsTextAndABurstArrivesWhole)
{
    Comm->PortOpen = true;
    Device->Send("k");
    ASSERT_TRUE(PumpUntil([&] { return !Texts.empty(); }));
    EXPECT_EQ(Texts, std::vector<std::string> {"k"});

    Device->Send(std::string("ab\0\xff" "cdefghijklmnopqrstuvwxyz0123456789", 40));
    ASSERT_TRUE(PumpUntil([&] { return Texts.size() > 1; }));
    EXPECT_EQ(Texts.back(), std::string("ab\0\xff" "cdefghijklmnopqrstuvwxyz0123456789", 40));
    EXPECT_EQ(Comm->InBufferCount, 0);
}

// The reader reads a byte, hands it to the window thread and reads again: a byte may come at any
// moment of that, and none may be lost, doubled or put out of order. Most are sent as the one
// before reaches OnComm (the window thread takes it while the reader starts its next read), every
// fourth straight after the one before (the reader is still handing that one over).
TEST_F(ComOne, EveryByteArrivesOnceAndInOrderWhateverMomentOfTheHandoverItComesAt)
{
    std::string sent;
    std::string received;
    Comm->OnComm = [&](TObject*) { received += VarToStr(Comm->Input); };
    Comm->PortOpen = true;
    const std::string codes = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 240; ++i) {
        sent += codes[std::size_t(i) % codes.size()];
        Device->Send(sent.substr(sent.size() - 1));
        if (i % 4 != 3) {
            ASSERT_TRUE(PumpUntil([&] { return received.size() >= sent.size(); }))
                << "byte " << i << " never reached OnComm: got \"" << received << "\"";
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= sent.size(); }));
    EXPECT_EQ(received, sent);
}

TEST_F(ComOne, WhatTheDeviceSentBeforeThePortOpenedIsDropped)
{
    Device->Send("xyz");
    Comm->PortOpen = true;
    Device->Send("k");
    ASSERT_TRUE(PumpUntil([&] { return !Texts.empty(); }));
    EXPECT_EQ(Texts, std::vector<std::string> {"k"});
}

TEST_F(ComOne, APortThatIsNotThereIsRefusedSayingWhereWindowsListsThem)
{
    // One Wine knows nothing of; those mapped to nothing open under Wine, and are not serial ports.
    const char* absent = std::getenv("TAVRINO_TEST_NO_SUCH_PORT");
    Comm->CommPort = int16_t(std::atoi(absent));
    const std::string name = "COM" + std::string(absent);
    try {
        Comm->PortOpen = true;
        ADD_FAILURE() << name << ", mapped to nothing, was opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(name + ": no such port; plug the device in, or pick a port that Device Manager "
                                    "lists under Ports (COM & LPT) (", 0), 0u) << e.Message();
    }
    EXPECT_FALSE(Comm->PortOpen);
}

TEST_F(ComOne, ASecondProgramIsToldThePortIsInUseAndTheFirstKeepsIt)
{
    Comm->PortOpen = true;
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), {"--open-com", "1"});
    ASSERT_TRUE(second.waitForFinished(30000));
    const std::string told = second.readAllStandardOutput().trimmed().toStdString();
    if (told == "opened")
        GTEST_SKIP() << "Wine lets a second program open a serial port that one has open; Windows' serial "
                        "drivers refuse it (ERROR_ACCESS_DENIED)";
    EXPECT_EQ(told, "COM1 is in use by another program; close that program or pick another port");

    Device->Send("k");
    ASSERT_TRUE(PumpUntil([&] { return !Texts.empty(); }));
    EXPECT_EQ(Texts, std::vector<std::string> {"k"});
}

TEST_F(ComOne, ADeviceThatGoesAwayClosesThePortAndItOpensAgainOnceTheDeviceIsBack)
{
    Comm->PortOpen = true;
    Device->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !Comm->PortOpen; }));
    Device->Plug();
    ASSERT_TRUE(PumpUntil([&] { return bool(Comm->PortOpen); }));
    EXPECT_EQ(Device->Line().substr(0, 10), "speed 2400");
    Device->Send("k");
    ASSERT_TRUE(PumpUntil([&] { return !Texts.empty(); }));
    EXPECT_EQ(Texts, std::vector<std::string> {"k"});
}

TEST(ComOneModemLines, AreNotCheckedUnderWine)
{
    GTEST_SKIP() << "Wine cannot read or set a pseudo-terminal's modem lines (DTR, RTS): that DTREnable and "
                    "RTSEnable raise them is seen on a real port only";
}
