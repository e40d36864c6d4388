// The serial tests under Wine. Started with --open-com N, the program is instead a second
// program that opens COMN and prints what it was told.

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "platform/vcl/SysUtils.h"
#include "serial/Mscommlib_ocx.h"

namespace {

int OpenAndSay(int ANumber)
{
    try {
        TMSComm comm(nullptr);
        comm.CommPort = int16_t(ANumber);
        comm.PortOpen = true;
        std::printf("opened\n");
        return 1;
    } catch (const Exception& e) {
        std::printf("%s\n", e.Message().c_str());
        return 0;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--open-com") == 0)
        return OpenAndSay(std::atoi(argv[2]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
