// The headless driver run through pc.h as the player uses it.
#include <gtest/gtest.h>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"

namespace {

struct HeadlessRun {
    explicit HeadlessRun(const std::string& script) {
        PcHeadlessOptions options;
        options.script = script;
        PcHeadlessUse(options);
        started = PcStart();
    }
    ~HeadlessRun() {
        PcStop();
        PcHeadlessRelease();
    }
    bool started = false;
};

TEST(Headless, WaitJumpsToDeadlinePlusOne) {
    HeadlessRun run("");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(PcReadTimer(), 0u);
    EXPECT_EQ(PcWaitFrame(307), 308u);
    EXPECT_EQ(PcReadTimer(), 308u);
    // A deadline already passed: the wait returns at once, the clock stays.
    EXPECT_EQ(PcWaitFrame(100), 308u);
    EXPECT_EQ(PcWaitFrame(308), 309u);
    EXPECT_EQ(PcHeadlessFrameWaits(), 3u);
}

} // namespace
