// The framework's tests under Wine: on Qt's offscreen platform, as the Linux tests run, unless
// QT_QPA_PLATFORM names another (windows, on a display, for the window's own handle).

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/vcl/Forms.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        _putenv_s("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
