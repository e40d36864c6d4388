// How the thread that feeds the output asks for real-time scheduling: a thread that runs real-time
// already (as RealtimeKit, or an earlier open, left it) keeps its policy and priority.

#include <sched.h>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"

namespace {

struct Scheduling {
    int Policy = SCHED_OTHER;
    int Priority = 0;
};

// What RaiseThisThread leaves on a thread that ran with ABefore; nothing where the test may not
// set ABefore.
std::optional<Scheduling> RaisedFrom(Scheduling ABefore)
{
    std::optional<Scheduling> after;
    std::thread([&] {
        sched_param param {};
        param.sched_priority = ABefore.Priority;
        if (sched_setscheduler(0, ABefore.Policy, &param) != 0)
            return;
        AudioDevice::RaiseThisThread();
        sched_getparam(0, &param);
        after = Scheduling {sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, param.sched_priority};
    }).join();
    return after;
}

}  // namespace

TEST(AudioDevice, RaisingAThreadLeavesOneThatRunsRealTimeAsItIsAndRaisesOneThatDoesNot)
{
    const struct {
        const char* What;
        Scheduling Before, After;
    } cases[] = {
        {"given by RealtimeKit, which resets on fork", {SCHED_RR | SCHED_RESET_ON_FORK, 20}, {SCHED_RR, 20}},
        {"first-in first-out", {SCHED_FIFO, 30}, {SCHED_FIFO, 30}},
        {"round-robin at a low priority", {SCHED_RR, 2}, {SCHED_RR, 2}},
        {"normal priority", {SCHED_OTHER, 0}, {SCHED_RR, 10}},
    };
    if (!RaisedFrom({SCHED_RR, 1}))
        GTEST_SKIP() << "this user may not set real-time scheduling";
    for (const auto& c : cases) {
        const std::optional<Scheduling> after = RaisedFrom(c.Before);
        ASSERT_TRUE(after) << c.What;
        EXPECT_EQ(after->Policy, c.After.Policy) << c.What;
        EXPECT_EQ(after->Priority, c.After.Priority) << c.What;
    }
}
