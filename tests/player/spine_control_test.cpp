// Keys, pause and step, frame pacing and the mouse abort, against the
// headless machine's scripted input and virtual clock.
#include <gtest/gtest.h>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "spine_support.h"

namespace {

// Polls n times and answers the answers, e.g. "100".
std::string Polls(int n) {
    std::string answers;
    for (int i = 0; i < n; i++)
        answers += char('0' + PollInput());
    return answers;
}

struct KeyCase {
    const char* script;
    int16_t rateBefore;
    int16_t rateAfter;
    const char* answers; // of four polls
    bool quit;
    bool paused;
};

TEST(SpineControl, KeyTable) {
    const KeyCase cases[] = {
        {"t=0 key f1\n", 15, 60, "0000", false, false},
        {"t=0 key f2\n", 15, 30, "0000", false, false},
        {"t=0 key f3\n", 15, 24, "0000", false, false},
        {"t=0 key f4\n", 60, 15, "0000", false, false},
        {"t=0 key f5\n", 15, 12, "0000", false, false},
        {"t=0 key f6\n", 15, 10, "0000", false, false},
        {"t=0 key f7\n", 15, 8, "0000", false, false},
        {"t=0 key f8\n", 15, 4, "0000", false, false},
        {"t=0 key f9\n", 15, 2, "0000", false, false},
        {"t=0 key f10\n", 15, 1, "0000", false, false},
        {"t=0 key 0x00 0x45\n", 15, 15, "0000", false, false},
        {"t=0 key +\nt=0 key =\n", 15, 17, "0000", false, false},
        {"t=0 key +\n", 32767, 32767, "0000", false, false},
        {"t=0 key -\nt=0 key _\n", 15, 13, "0000", false, false},
        {"t=0 key -\n", 1, 1, "0000", false, false},
        {"t=0 key -\n", -7, 1, "0000", false, false},
        {"t=0 key esc\n", 15, 15, "1000", false, false},
        {"t=0 key q\n", 15, 15, "1111", true, false},
        {"t=0 key Q\n", 15, 15, "1111", true, false},
        {"t=0 key x\n", 15, 15, "1111", true, false},
        {"t=0 key X\n", 15, 15, "1111", true, false},
        {"t=0 key esc\nt=0 key q\n", 15, 15, "1111", true, false},
        // A letter outside the table takes the next code as a scan code:
        // ";" is 3Bh, F1's, and an Esc after a letter is lost.
        {"t=0 key a\nt=0 key ;\n", 15, 60, "0000", false, false},
        {"t=0 key a\nt=0 key esc\n", 15, 15, "0000", false, false},
        {"t=0 key space\n", 15, 15, "0000", false, true},
        {"t=0 key space\nt=0 key enter\n", 15, 15, "0000", false, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.script);
        StartHeadless(c.script);
        SetFrameRate(c.rateBefore);
        EXPECT_EQ(Polls(4), c.answers);
        EXPECT_EQ(Playback.FrameRate, c.rateAfter);
        EXPECT_EQ(Playback.QuitAll, c.quit);
        EXPECT_EQ(Playback.Paused, c.paused);
        StopHeadless();
    }
}

TEST(SpineControl, SpaceWhilePausedRequestsAStep) {
    StartHeadless("t=0 key space\nt=0 key space\n");
    EXPECT_EQ(Polls(1), "0");
    EXPECT_TRUE(Playback.Paused);
    EXPECT_FALSE(Playback.StepRequest);
    EXPECT_EQ(Polls(1), "0");
    EXPECT_TRUE(Playback.Paused);
    EXPECT_TRUE(Playback.StepRequest);
    StopHeadless();
}

// A decoder's frame loop: poll, draw, wait; the clock after each wait.
std::vector<uint32_t> PlayFrames(int frames, int* drawn = nullptr) {
    std::vector<uint32_t> times;
    ResetFrameClock();
    int count = 0;
    for (int i = 0; i < frames; i++) {
        if (PollInput() != 0) break;
        count++;
        WaitNextFrame();
        times.push_back(PcHeadlessClock());
    }
    if (drawn != nullptr) *drawn = count;
    return times;
}

TEST(SpineControl, PeriodsFollowTheRate) {
    struct Case {
        int16_t rate;
        uint32_t period;
    } cases[] = {{60, 76},  {30, 153}, {24, 192}, {15, 307}, {12, 384},  {10, 460}, {8, 576},
                 {4, 1152}, {2, 2304}, {1, 4608}, {0, 4608}, {-3, 4608}, {4609, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        StartHeadless("");
        SetFrameRate(c.rate);
        std::vector<uint32_t> times = PlayFrames(3);
        // The deadlines keep the cadence; each wait ends one unit past it.
        EXPECT_EQ(Playback.LastFrameTime, 3 * c.period);
        ASSERT_EQ(times.size(), 3u);
        EXPECT_EQ(times[0], c.period + 1);
        EXPECT_EQ(Playback.FrameRate, c.rate);
        StopHeadless();
    }
}

TEST(SpineControl, FunctionKeysChangeThePeriodAtTheNextFrame) {
    StartHeadless("f=1 key f1\nf=3 key f4\n");
    std::vector<uint32_t> times = PlayFrames(5);
    EXPECT_EQ(times,
              (std::vector<uint32_t>{308, 308 + 76, 308 + 152, 308 + 152 + 307, 308 + 152 + 614}));
    StopHeadless();
}

TEST(SpineControl, EnterWhileRunningMakesTheNextFrameDueOnePeriodLater) {
    StartHeadless("f=1 key enter\n");
    EXPECT_EQ(PlayFrames(3), (std::vector<uint32_t>{308, 616, 923}));
    StopHeadless();
}

TEST(SpineControl, ALateFrameIsFollowedByShorterWaits) {
    StartHeadless("");
    PcDelay(1);
    ResetFrameClock();
    EXPECT_EQ(PcHeadlessTimerPrograms(), 1u);
    EXPECT_EQ(Playback.LastFrameTime, 5u) << "the clock restarts from the time now";
    std::vector<uint32_t> deadlines;
    std::vector<uint32_t> ends;
    for (int i = 0; i < 5; i++) {
        if (i == 1) PcDelay(100); // a slow frame: about 467 units of drawing
        uint32_t before = PcHeadlessClock();
        WaitNextFrame();
        deadlines.push_back(Playback.LastFrameTime);
        ends.push_back(PcHeadlessClock() - before);
    }
    EXPECT_EQ(deadlines, (std::vector<uint32_t>{312, 619, 926, 1233, 1540}));
    uint32_t afterDelay = 313 + (100 * 1193182 + 255999) / 256000;
    EXPECT_EQ(ends[1], 0u) << "the late frame waits not at all";
    EXPECT_EQ(ends[2], 927 - afterDelay);
    EXPECT_EQ(ends[3], 307u);
    StopHeadless();
}

TEST(SpineControl, PauseHoldsStepsAndResumesOnePeriodAfterEnter) {
    // Space in the 2nd wait: the 3rd frame is still drawn, then held until
    // the step at 2000; the 4th is held until Enter at 3000 and is then due
    // one period later.
    StartHeadless("f=2 key space\nt=2000 key space\nt=3000 key enter\n");
    int drawn = 0;
    std::vector<uint32_t> times = PlayFrames(6, &drawn);
    EXPECT_EQ(drawn, 6);
    EXPECT_EQ(times, (std::vector<uint32_t>{308, 615, 2000, 3308, 3615, 3922}));
    EXPECT_FALSE(Playback.Paused);
    StopHeadless();
}

TEST(SpineControl, StopsWhilePaused) {
    struct Case {
        const char* script;
        bool quit;
    } cases[] = {{"f=1 key space\nt=1000 key esc\n", false},
                 {"f=1 key space\nt=1000 key x\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        StartHeadless(c.script);
        int drawn = 0;
        std::vector<uint32_t> times = PlayFrames(6, &drawn);
        // The 2nd frame is drawn, its wait ends at the key with the stop
        // pending, and the next poll answers it.
        EXPECT_EQ(drawn, 2);
        EXPECT_EQ(times, (std::vector<uint32_t>{308, 1000}));
        EXPECT_FALSE(Playback.SkipPending);
        EXPECT_EQ(Playback.QuitAll, c.quit);
        EXPECT_EQ(Playback.Paused, c.quit) << "Esc ends the pause, Q leaves it on";
        StopHeadless();
    }
}

TEST(SpineControl, RateKeysWhilePausedKeepThePause) {
    StartHeadless("f=1 key space\nt=1000 key f1\nt=2000 key enter\n");
    std::vector<uint32_t> times = PlayFrames(3);
    EXPECT_EQ(times, (std::vector<uint32_t>{308, 2077, 2153}));
    EXPECT_EQ(Playback.FrameRate, 60);
    StopHeadless();
}

// Polls n times with a frame wait after each, so that "f=1" events come
// between the first poll and the second.
std::string PollsBetweenFrames(int n) {
    std::string answers;
    ResetFrameClock();
    for (int i = 0; i < n; i++) {
        answers += char('0' + PollInput());
        WaitNextFrame();
    }
    return answers;
}

struct MouseCase {
    const char* script;
    const char* answers; // of four polls
    bool mouseAbortAfter;
};

TEST(SpineControl, MouseAbortMode) {
    const MouseCase cases[] = {
        {"", "0000", true},
        // The first poll takes the record; x is halved, so one unit of the
        // plane is no movement.
        {"f=1 mouse 161 100\n", "0000", true},
        {"f=1 mouse 162 100\n", "0111", true},
        {"f=1 mouse 160 101\n", "0111", true},
        {"f=1 button 1\n", "0111", true},
        {"f=1 key space\n", "0111", true},
        // Without a mouse driver the first poll answers whether a key waits
        // and later polls work in keyboard mode; a key waiting then quits.
        {"nomouse\n", "0000", false},
        {"nomouse\nf=1 key esc\n", "0100", false},
        {"nomouse\nt=0 key esc\n", "1111", false},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.script);
        StartHeadless(c.script);
        SetMouseAbort(true);
        EXPECT_EQ(PollsBetweenFrames(4), c.answers);
        EXPECT_EQ(Playback.MouseAbort, c.mouseAbortAfter);
        StopHeadless();
    }
}

TEST(SpineControl, KeysStayUnreadInMouseAbortMode) {
    StartHeadless("t=0 key space\n");
    SetMouseAbort(true);
    EXPECT_EQ(Polls(3), "111");
    EXPECT_TRUE(Playback.QuitAll);
    EXPECT_FALSE(Playback.Paused);
    EXPECT_TRUE(PcKeyWaiting());
    StopHeadless();
}

TEST(SpineControl, MouseStartSetsUpTheDriver) {
    StartHeadless("");
    EXPECT_EQ(MouseStart(), 1);
    uint16_t x = 0;
    uint16_t y = 0;
    EXPECT_EQ(MouseRead(x, y), 0);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 100);
    StopHeadless();
    StartHeadless("nomouse\n");
    EXPECT_EQ(MouseStart(), 0);
    StopHeadless();
}

} // namespace
