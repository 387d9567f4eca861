// -a: each file at its own rate (an LPF header's, an IFF frame's ANHD
// timing) unless -f or a list line gives one; the default stays 15.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "spine_support.h"
#include "tools/iff_writer.h"
#include "tools/lpf_writer.h"

namespace {

std::string Lpf(uint16_t framesPerSecond, int frames = 6) {
    std::vector<std::vector<uint8_t>> pictures;
    LpfMakeFrames("bands", uint32_t(frames), 320, 200, pictures);
    LpfFramesOptions options;
    options.palette = LpfRainbowPalette();
    options.framesPerSecond = framesPerSecond;
    std::vector<uint8_t> bytes = LpfBuildFile(LpfAnimationFromFrames(pictures, options));
    return std::string(bytes.begin(), bytes.end());
}

std::string Anim(uint32_t jiffies) {
    IffAnimOptions options;
    options.interleave = 1;
    options.relativeTime = jiffies;
    IffBytes bytes = IffAnimFile(IffPatternFrames(320, 200, 2, 6), options);
    return std::string(bytes.begin(), bytes.end());
}

// The time of every frame captured in the run, in order.
std::vector<uint32_t> FrameTimes() {
    std::vector<uint32_t> times;
    std::istringstream log(PcHeadlessLog());
    std::string word;
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        uint32_t seq = 0, time = 0;
        if (fields >> word && word == "frame" && fields >> seq >> time) times.push_back(time);
    }
    return times;
}

// The periods between frame waits, from the second on (the first wait of a
// file also takes the unit by which every wait ends past its deadline), the
// decoder's last capture left out.
std::vector<uint32_t> Periods(const std::vector<uint32_t>& times, size_t from, size_t to) {
    std::vector<uint32_t> periods;
    for (size_t k = from + 2; k < to; k++)
        periods.push_back(times[k] - times[k - 1]);
    return periods;
}

bool All(const std::vector<uint32_t>& periods, uint32_t value) {
    if (periods.empty()) return false;
    for (uint32_t p : periods)
        if (p != value) return false;
    return true;
}

TEST(OwnRate, LpfFilesPlayAtTheRateInTheirHeader) {
    ScratchFolder folder;
    folder.Write("five.anm", Lpf(5));
    folder.Write("twelve.anm", Lpf(12));
    folder.Write("none.anm", Lpf(0));
    struct Case {
        std::vector<std::string> words;
        uint32_t period;
    };
    const Case cases[] = {
        {{"-s", "-o", "five.anm"}, 307},               // the default stays 15
        {{"-s", "-o", "-a", "five.anm"}, 921},         // 4608 / 5
        {{"-s", "-o", "-a", "twelve.anm"}, 384},       // 4608 / 12
        {{"-s", "-o", "-a", "-f20", "five.anm"}, 230}, // -f holds
        {{"-s", "-o", "-af10", "five.anm"}, 460},
        {{"-s", "-o", "-a", "none.anm"}, 307}, // no rate in the header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        ASSERT_EQ(RunKinovue(c.words, ""), 0);
        std::vector<uint32_t> times = FrameTimes();
        ASSERT_EQ(times.size(), 7u);
        EXPECT_TRUE(All(Periods(times, 0, 6), c.period)) << testing::PrintToString(times);
    }
}

TEST(OwnRate, AFileAtItsOwnRateLeavesTheRateAsItWas) {
    ScratchFolder folder;
    folder.Write("five.anm", Lpf(5));
    folder.Write("none.anm", Lpf(0));
    ASSERT_EQ(RunKinovue({"-s", "-a", "five.anm", "none.anm"}, ""), 0);
    std::vector<uint32_t> times = FrameTimes();
    ASSERT_EQ(times.size(), 14u);
    EXPECT_TRUE(All(Periods(times, 0, 6), 921));
    EXPECT_TRUE(All(Periods(times, 7, 13), 307)) << testing::PrintToString(times);
}

TEST(OwnRate, ListLinesWithARateHoldOverTheFilesOwn) {
    ScratchFolder folder;
    folder.Write("five.anm", Lpf(5));
    folder.Write("list.txt", "five.anm\nfive.anm 30\n");
    ASSERT_EQ(RunKinovue({"-s", "-a", "@list.txt"}, ""), 0);
    std::vector<uint32_t> times = FrameTimes();
    ASSERT_EQ(times.size(), 14u);
    EXPECT_TRUE(All(Periods(times, 0, 6), 921));
    EXPECT_TRUE(All(Periods(times, 7, 13), 153)) << testing::PrintToString(times);
}

TEST(OwnRate, IffFramesWaitTheJiffiesOfTheirAnhd) {
    ScratchFolder folder;
    folder.Write("six.anim", Anim(6));
    // Without -a the default rate; with it 6/60 s a frame (466 units).
    ASSERT_EQ(RunKinovue({"-s", "-o", "six.anim"}, ""), 0);
    std::vector<uint32_t> times = FrameTimes();
    ASSERT_GE(times.size(), 5u);
    EXPECT_TRUE(All(Periods(times, 0, times.size() - 1), 307)) << testing::PrintToString(times);
    ASSERT_EQ(RunKinovue({"-s", "-o", "-a", "six.anim"}, ""), 0);
    times = FrameTimes();
    ASSERT_GE(times.size(), 5u);
    EXPECT_TRUE(All(Periods(times, 0, times.size() - 1), 466)) << testing::PrintToString(times);
    // A rate key takes over from the file's timing.
    ASSERT_EQ(RunKinovue({"-s", "-o", "-a", "six.anim"}, "f=1 key f2\n"), 0);
    times = FrameTimes();
    EXPECT_TRUE(All(Periods(times, 1, times.size() - 1), 153)) << testing::PrintToString(times);
}

} // namespace

namespace {

// The mode of every frame captured in the run.
std::vector<std::string> FrameModes() {
    std::vector<std::string> modes;
    std::istringstream log(PcHeadlessLog());
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string word, seq, time, mode;
        if (fields >> word && word == "frame" && fields >> seq >> time >> mode)
            modes.push_back(mode);
    }
    return modes;
}

TEST(ColourIff, ByOptionOrEnvironment) {
    ScratchFolder folder;
    folder.Write("six.anim", Anim(6));
    struct Case {
        std::vector<std::string> words;
        const char* environment;
        std::string mode;
    };
    const Case cases[] = {
        {{"-s", "-o", "six.anim"}, nullptr, "0d"},  {{"-s", "-o", "-v", "six.anim"}, nullptr, "13"},
        {{"-s", "-ov", "six.anim"}, nullptr, "13"}, {{"-s", "-o", "six.anim"}, "colour", "13"},
        {{"-s", "-o", "six.anim"}, "mono", "0d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        if (c.environment != nullptr)
            setenv("KINOVUE_IFF", c.environment, 1);
        else
            unsetenv("KINOVUE_IFF");
        ASSERT_EQ(RunKinovue(c.words, ""), 0);
        std::vector<std::string> modes = FrameModes();
        ASSERT_FALSE(modes.empty());
        for (const std::string& mode : modes)
            EXPECT_EQ(mode, c.mode);
    }
    unsetenv("KINOVUE_IFF");
}

} // namespace
