// The headless driver run through pc.h as the player uses it: the virtual
// clock, scripted input, the no-hang rules and the capture record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"

namespace {

struct HeadlessRun {
    explicit HeadlessRun(const std::string& script, const std::string& captureDir = "",
                         bool png = false) {
        PcHeadlessOptions options;
        options.script = script;
        options.captureDir = captureDir;
        options.png = png;
        PcHeadlessUse(options);
        started = PcStart();
    }
    ~HeadlessRun() {
        PcStop();
        PcHeadlessRelease();
    }
    bool started = false;
};

std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> codes;
    while (PcKeyWaiting() && codes.size() < 100) {
        codes.push_back(PcReadKey());
        if (PcHeadlessLog().find("end ") != std::string::npos) break;
    }
    return codes;
}

std::string Hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

std::string TempDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    return dir.string();
}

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
    // Wrap aware: a deadline just below 2^32 is ahead of a clock near 0.
    EXPECT_EQ(PcWaitFrame(0xFFFFFFF0u), 309u);
}

TEST(Headless, DelayMovesTheClockByWholeUnitsRoundedUp) {
    const struct {
        unsigned ms;
        uint32_t units;
    } cases[] = {{0, 0}, {1, 5}, {2, 10}, {55, 257}, {1000, 4661}, {256000, 1193182}};
    for (const auto& c : cases) {
        HeadlessRun run("");
        PcDelay(c.ms);
        EXPECT_EQ(PcReadTimer(), c.units) << c.ms;
        EXPECT_EQ(PcHeadlessClock(), c.units);
    }
}

TEST(Headless, FrameAndTimeEventsBecomeDue) {
    HeadlessRun run("f=2 key a\n"
                    "t=500 key esc\n"
                    "f=1 key f1\n");
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(PcKeyWaiting());
    PcWaitFrame(100); // wait 1 begun: f1 due; clock 101
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0, 0x3B}));
    PcWaitFrame(200); // wait 2: a; clock 201
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{'a'}));
    PcWaitFrame(498); // clock 499: not yet
    EXPECT_FALSE(PcKeyWaiting());
    PcWaitFrame(499); // clock 500
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0x1B}));
}

TEST(Headless, KeyNamesGiveDosCodes) {
    HeadlessRun run("t=0 key enter\nt=0 key esc\nt=0 key space\nt=0 key f10\n"
                    "t=0 key x\nt=0 key 0x00 0x50\nt=0 key 0x08\n");
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0x0D, 0x1B, 0x20, 0, 0x44, 'x', 0, 0x50, 0x08}));
}

TEST(Headless, KeysWaitForRoomInTheBuffer) {
    std::string script;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 40; i++) {
        script += "t=0 key " + std::string(1, char('A' + i)) + "\nt=0 key f2\n";
        expected.insert(expected.end(), {uint8_t('A' + i), 0, 0x3C});
    }
    HeadlessRun run(script);
    std::vector<uint8_t> got;
    while (got.size() < expected.size() + 1)
        got.push_back(PcReadKey());
    expected.push_back('q'); // then nothing is left to come
    EXPECT_EQ(got, expected);
}

TEST(Headless, MouseMovesAndButtonsAndNoMouse) {
    {
        HeadlessRun run("f=1 mouse 100 50\nf=2 button 3\nf=3 mouse 700 300\n");
        ASSERT_EQ(PcMouseReset(), 0xFFFF);
        PcMouseSetRangeX(0, 638);
        PcMouseSetRangeY(0, 199);
        PcMouseSetPosition(160, 100);
        uint16_t x = 0, y = 0;
        EXPECT_EQ(PcMouseRead(x, y), 0);
        EXPECT_EQ(x, 160);
        EXPECT_EQ(y, 100);
        PcWaitFrame(1);
        EXPECT_EQ(PcMouseRead(x, y), 0);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 50);
        PcWaitFrame(2);
        EXPECT_EQ(PcMouseRead(x, y), 3);
        PcWaitFrame(3);
        PcMouseRead(x, y);
        EXPECT_EQ(x, 638); // inside the ranges the player set
        EXPECT_EQ(y, 199);
    }
    HeadlessRun run("nomouse\n");
    EXPECT_EQ(PcMouseReset(), 0);
}

// The player waits for input that only time brings: reading a key, or
// polling without waiting (paused); the clock goes to the next time event.
TEST(Headless, WaitingForInputJumpsToTheNextTimeEvent) {
    {
        HeadlessRun run("t=9000 key x\nt=7000 mouse 0 0\n");
        EXPECT_EQ(PcReadKey(), 'x');
        EXPECT_EQ(PcReadTimer(), 9000u);
        EXPECT_EQ(PcHeadlessLog().find("end"), std::string::npos);
    }
    HeadlessRun run("t=5000 key space\n");
    int polls = 0;
    while (!PcKeyWaiting())
        ASSERT_LT(++polls, 2000);
    EXPECT_EQ(polls, 1000);
    EXPECT_EQ(PcReadTimer(), 5000u);
    EXPECT_EQ(PcReadKey(), ' ');
}

// With nothing left to come the driver answers Q and keeps a key waiting;
// the reason is logged once.
TEST(Headless, NoHangEndsWithQ) {
    const struct {
        const char* script;
        bool readKey;
        const char* reason;
    } cases[] = {
        {"", true, "end input\n"},
        {"", false, "end input\n"},
        {"f=1 key a\n", true, "end input\n"}, // frame events need a frame wait
        {"f=1 key a\n", false, "end input\n"},
        {"nomouse\n", false, "end input\n"},
    };
    for (const auto& c : cases) {
        HeadlessRun run(c.script);
        uint16_t x = 0, y = 0;
        if (c.readKey) {
            EXPECT_EQ(PcReadKey(), 'q') << c.script;
        } else {
            int polls = 0;
            while (!PcKeyWaiting()) {
                PcMouseRead(x, y);
                ASSERT_LT(++polls, 2000);
            }
            EXPECT_EQ(PcReadKey(), 'q');
        }
        EXPECT_TRUE(PcKeyWaiting());
        EXPECT_EQ(PcReadKey(), 'q');
        EXPECT_TRUE(PcKeyWaiting());
        EXPECT_EQ(PcReadKey(), 'q');
        EXPECT_EQ(PcHeadlessLog(), c.reason) << c.script;
    }
}

TEST(Headless, PollLimitEndsARunThatNeverWaits) {
    // A key lies unread (the player in mouse-abort mode does not read keys),
    // so the polls are not a wait for input; the poll count still ends it.
    // Ten million polls pass; the one after them finds Q.
    HeadlessRun run("t=0 key a\n");
    for (int i = 0; i < 10000000 && PcHeadlessLog().empty(); i += 1000)
        for (int k = 0; k < 1000; k++)
            PcKeyWaiting();
    EXPECT_EQ(PcHeadlessLog(), "");
    PcKeyWaiting();
    EXPECT_EQ(PcHeadlessLog(), "end polls\n");
    EXPECT_EQ(PcReadKey(), 'a');
    EXPECT_EQ(PcReadKey(), 'q');
}

TEST(Headless, FrameLimitEndsARunThatNeverStops) {
    HeadlessRun run("");
    uint32_t deadline = 0;
    for (uint32_t i = 0; i < 999999; i++)
        PcWaitFrame(deadline += 76);
    EXPECT_EQ(PcHeadlessLog().find("end"), std::string::npos);
    PcWaitFrame(deadline += 76);
    std::string log = PcHeadlessLog();
    EXPECT_EQ(log.substr(log.size() - 11), "end frames\n");
    EXPECT_TRUE(PcKeyWaiting());
    EXPECT_EQ(PcReadKey(), 'q');
}

// A short run and the record it leaves: mode then dac at a mode set, a dac
// line per load, a frame line per wait and per decoder return.
TEST(Headless, FramesLogOfAShortRun) {
    std::string dir = TempDir("kino_pc_capture");
    std::string expected;
    {
        HeadlessRun run("", dir, true);
        ASSERT_TRUE(run.started);
        PcProgramTimer();
        PcSetVideoMode(0x13);
        uint8_t defaults[kPcDacBytes];
        PcDefaultDac(0x13, defaults);
        expected += "mode 0 13\ndac 0 " + Hex(PcCrc32(0, defaults, kPcDacBytes)) + "\n";
        uint8_t table[kPcDacBytes] = {};
        table[3] = 0xFF, table[4] = 32, table[5] = 1; // register 1: 63, 32, 1
        PcLoadDac(table);
        table[3] = 63;
        uint32_t dacCrc = PcCrc32(0, table, kPcDacBytes);
        expected += "dac 0 " + Hex(dacCrc) + "\n";
        uint8_t* screen = PcDisplayMemory();
        screen[0] = 1;
        screen[319] = 1;
        uint32_t picture = PcCrc32(0, screen, 64000);
        PcWaitFrame(76);
        expected += "frame 1 0 13 " + Hex(picture) + " " + Hex(dacCrc) + "\n";
        screen[320] = 1;
        PcDecoderReturned();
        expected += "frame 2 77 13 " + Hex(PcCrc32(0, screen, 64000)) + " " + Hex(dacCrc) + "\n";
        PcDelay(2);
        PcSetVideoMode(0x13); // a repeated set is logged too
        expected += "mode 87 13\ndac 87 " + Hex(PcCrc32(0, defaults, kPcDacBytes)) + "\n";
        PcSetVideoMode(3);
        uint8_t text[kPcDacBytes];
        PcDefaultDac(3, text);
        expected += "mode 87 03\ndac 87 " + Hex(PcCrc32(0, text, kPcDacBytes)) + "\n";
        PcWaitFrame(0);
        expected += "frame 3 87 03 00000000 " + Hex(PcCrc32(0, text, kPcDacBytes)) + "\n";
        EXPECT_EQ(PcHeadlessLog(), expected);
        EXPECT_EQ(PcHeadlessTimerPrograms(), 1u);
    }
    std::ifstream file(dir + "/frames.log");
    std::stringstream onDisk;
    onDisk << file.rdbuf();
    EXPECT_EQ(onDisk.str(), expected);
    EXPECT_EQ(PcHeadlessLog(), expected); // still there after the stop

    // Frame 2 as a picture: indexed, the DAC scaled to 8 bits.
    FILE* f = std::fopen((dir + "/000002.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_image_width(png, info), 320u);
    EXPECT_EQ(png_get_image_height(png, info), 200u);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    ASSERT_EQ(count, 256);
    EXPECT_EQ(palette[1].red, 255);
    EXPECT_EQ(palette[1].green, 130);
    EXPECT_EQ(palette[1].blue, 4);
    std::vector<uint8_t> rows(64000);
    std::vector<png_bytep> pointers(200);
    for (int r = 0; r < 200; r++)
        pointers[r] = rows.data() + r * 320;
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 0);
    EXPECT_EQ(rows[319], 1);
    EXPECT_EQ(rows[320], 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/000003.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/000004.png"));
    std::filesystem::remove_all(dir);
}

TEST(Headless, EachStartBeginsAfresh) {
    {
        HeadlessRun run("t=0 key a\nt=0 key b\n");
        PcSetVideoMode(0x13);
        PcDisplayMemory()[5] = 9;
        PcWaitFrame(1000);
        EXPECT_EQ(PcReadKey(), 'a');
    }
    HeadlessRun run("");
    EXPECT_EQ(PcReadTimer(), 0u);
    EXPECT_EQ(PcHeadlessFrameWaits(), 0u);
    EXPECT_EQ(PcHeadlessLog(), "");
    EXPECT_EQ(PcVideoMode(), 3);
    EXPECT_EQ(PcDisplayMemory()[5], 0);
    EXPECT_FALSE(PcKeyWaiting());
}

// The environment chooses the driver and gives the script and capture.
TEST(Headless, EnvironmentSettings) {
    std::string dir = TempDir("kino_pc_env");
    std::filesystem::create_directories(dir);
    std::string script = dir + "/script.txt";
    std::ofstream(script) << "f=1 key z\n";
    setenv("KINOVUE_DRIVER", "headless", 1);
    setenv("KINOVUE_SCRIPT", script.c_str(), 1);
    setenv("KINOVUE_CAPTURE", (dir + "/out").c_str(), 1);
    setenv("KINOVUE_CAPTURE_PNG", "0", 1);
    ASSERT_TRUE(PcStart());
    EXPECT_EQ(PcWaitFrame(10), 11u); // the virtual clock
    EXPECT_EQ(PcReadKey(), 'z');
    PcStop();
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/frames.log"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/000001.png"));

    setenv("KINOVUE_SCRIPT", (dir + "/missing.txt").c_str(), 1);
    EXPECT_FALSE(PcStart());
    std::ofstream(script) << "f=1 kee z\n";
    setenv("KINOVUE_SCRIPT", script.c_str(), 1);
    EXPECT_FALSE(PcStart());
    setenv("KINOVUE_DRIVER", "vga", 1);
    EXPECT_FALSE(PcStart());
    for (const char* name :
         {"KINOVUE_DRIVER", "KINOVUE_SCRIPT", "KINOVUE_CAPTURE", "KINOVUE_CAPTURE_PNG"})
        unsetenv(name);
    std::filesystem::remove_all(dir);
}

TEST(Headless, RealClockWaitPassesTheDeadline) {
    PcHeadlessOptions options;
    options.realClock = true;
    PcHeadlessUse(options);
    ASSERT_TRUE(PcStart());
    uint32_t start = PcReadTimer();
    uint32_t deadline = start + 3;
    uint32_t end = PcWaitFrame(deadline);
    EXPECT_GT(int32_t(end - deadline), 0);
    EXPECT_GE(int32_t(PcReadTimer() - end), 0);
    PcStop();
    PcHeadlessRelease();
}

} // namespace
