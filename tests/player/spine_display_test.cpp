// Video modes, the DAC and its fades, the planar screen and the memory of
// the display services, checked through the headless capture log.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "spine_support.h"

namespace {

class SpineDisplay : public testing::Test {
  protected:
    void SetUp() override {
        DosAllocNormal();
        StartHeadless("");
        ASSERT_EQ(AllocPalettes(), 1);
    }
    void TearDown() override {
        FreePalettes();
        StopHeadless();
    }
};

std::string Word(const std::string& line, int index) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= index; i++)
        in >> word;
    return word;
}

std::string DacCrc(const uint8_t* table) {
    uint8_t masked[768];
    for (int k = 0; k < 768; k++)
        masked[k] = table[k] & 63;
    return Crc32Hex(masked, 768);
}

TEST_F(SpineDisplay, SetVideoModeChangesOnlyADifferentMode) {
    SetVideoMode(0x13);
    EXPECT_EQ(Display.CurrentMode, 0x13);
    EXPECT_EQ(PcVideoMode(), 0x13);
    PcDisplayMemory()[5] = 7;
    uint8_t colours[768];
    for (int k = 0; k < 768; k++)
        colours[k] = uint8_t(k);
    LoadDac(colours);
    SetVideoMode(0x13); // already current: picture and colours stay
    EXPECT_EQ(PcDisplayMemory()[5], 7);
    EXPECT_EQ(DacCrc(PcDac()), DacCrc(colours));
    std::vector<std::string> dacs = LogLines(PcHeadlessLog(), "dac");
    RestoreTextMode();
    EXPECT_EQ(PcVideoMode(), 3);
    EXPECT_EQ(Display.CurrentMode, 0x13) << "text mode leaves Display.CurrentMode alone";
    SetVideoMode(0x13); // so this changes nothing
    EXPECT_EQ(PcVideoMode(), 3);

    std::vector<std::string> modes = LogLines(PcHeadlessLog(), "mode");
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(Word(modes[0], 2), "13");
    EXPECT_EQ(Word(modes[1], 2), "03");
    // The mode set's default colours, then black from BlankPalette, then
    // the table loaded by hand.
    uint8_t black[768] = {};
    ASSERT_GE(dacs.size(), 3u);
    EXPECT_EQ(Word(dacs[dacs.size() - 2], 2), Crc32Hex(black, 768));
    EXPECT_EQ(Word(dacs.back(), 2), DacCrc(colours));
}

TEST_F(SpineDisplay, FadesLoadSixtyFourSubtractedPalettes) {
    for (int k = 0; k < 768; k++)
        Display.ScreenPalette[k] = uint8_t((k * 7) % 64);
    SetVideoMode(0x13);
    for (int fade = 0; fade < 2; fade++) {
        SCOPED_TRACE(fade == 0 ? "FadeIn" : "FadeOut");
        size_t before = LogLines(PcHeadlessLog(), "dac").size();
        uint32_t start = PcHeadlessClock();
        fade == 0 ? FadeIn() : FadeOut();
        std::vector<std::string> dacs = LogLines(PcHeadlessLog(), "dac");
        ASSERT_EQ(dacs.size() - before, 64u);
        for (int step = 0; step < 64; step++) {
            int s = fade == 0 ? 63 - step : step;
            uint8_t expected[768];
            for (int k = 0; k < 768; k++)
                expected[k] =
                    uint8_t(Display.ScreenPalette[k] > s ? Display.ScreenPalette[k] - s : 0);
            const std::string& line = dacs[before + step];
            EXPECT_EQ(Word(line, 2), Crc32Hex(expected, 768)) << "step " << step;
            // Each load is followed by a 2 ms delay: 10 units.
            EXPECT_EQ(std::stoul(Word(line, 1)), start + 10u * step) << "step " << step;
        }
        EXPECT_EQ(PcHeadlessClock(), start + 640u);
    }
    uint8_t black[768] = {};
    EXPECT_EQ(std::memcmp(PcDac(), black, 768), 0);
}

TEST_F(SpineDisplay, MonochromeFadesAsSixtyThree) {
    SetMonochromePalette();
    EXPECT_EQ(Display.ScreenPalette[0], 0xFF);
    EXPECT_EQ(Display.ScreenPalette[2], 0xFF);
    EXPECT_EQ(Display.ScreenPalette[3], 0);
    FadeIn();
    EXPECT_EQ(PcDac()[0], 63);
    EXPECT_EQ(PcDac()[1], 63);
    EXPECT_EQ(PcDac()[3], 0);
    FadeOut();
    uint8_t black[768] = {};
    EXPECT_EQ(std::memcmp(PcDac(), black, 768), 0);
}

TEST_F(SpineDisplay, OpenPlanarScreen) {
    PlaneBitmap bitmap;
    for (int k = 0; k < 768; k++)
        Display.ScreenPalette[k] = 9;
    EXPECT_EQ(OpenPlanarScreen(&bitmap), 1);
    EXPECT_EQ(bitmap.planes[0], PcDisplayMemory());
    EXPECT_EQ(Display.CurrentMode, 0x0D);
    EXPECT_EQ(PcVideoMode(), 0x0D);
    EXPECT_EQ(Display.ScreenPalette[0], 0xFF);
    EXPECT_EQ(Display.ScreenPalette[4], 0);
    EXPECT_EQ(Playback.LastFrameTime, PcHeadlessClock());
    uint8_t black[768] = {};
    EXPECT_EQ(std::memcmp(PcDac(), black, 768), 0) << "black until the caller loads";
    LoadPalette();
    EXPECT_EQ(PcDac()[0], 63);
}

TEST(SpineDisplayMemory, AllocationsAndSwaps) {
    DosAllocNormal();
    long before = DosBlocksInUse();
    DosFailAllocAfter(1, -1);
    EXPECT_EQ(AllocPalettes(), 0);
    EXPECT_NE(Display.ScreenPalette, nullptr);
    EXPECT_EQ(Display.FadePalette, nullptr);
    FreePalettes();
    DosFailAllocAfter(0, -1);
    EXPECT_EQ(AllocPalettes(), 0);
    AllocSavedFrame();
    EXPECT_EQ(Display.SavedFrame, nullptr);
    DosAllocNormal();
    AllocSavedFrame();
    ASSERT_NE(Display.SavedFrame, nullptr);
    Display.SavedFrame[63999] = 1;
    FreeSavedFrame();
    FreePalettes();
    EXPECT_EQ(DosBlocksInUse(), before);

    uint8_t word[2] = {0x12, 0x34};
    SwapWord(word);
    EXPECT_EQ(word[0], 0x34);
    EXPECT_EQ(word[1], 0x12);
    uint8_t value[4] = {1, 2, 3, 4};
    SwapLong(value);
    EXPECT_EQ(std::memcmp(value, "\4\3\2\1", 4), 0);
}

} // namespace
