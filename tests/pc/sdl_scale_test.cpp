// The SDL driver's picture as the renderer draws it (offscreen video,
// software renderer): the three scalings at two window sizes, presents paced
// by the refresh, the title, F12's picture file, and when SDL counts as a
// display at all.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "platform/pc/sdl/sdl_hook.h"

namespace {

void StartSdl(const char* scale) {
    PcHeadlessRelease();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("KINOVUE_DRIVER", "sdl", 1);
    setenv("KINOVUE_WINDOWED", "1", 1);
    if (scale != nullptr)
        setenv("KINOVUE_SCALE", scale, 1);
    else
        unsetenv("KINOVUE_SCALE");
    ASSERT_TRUE(PcStart());
}

void StopSdl() {
    PcStop();
    unsetenv("KINOVUE_DRIVER");
    unsetenv("KINOVUE_WINDOWED");
    unsetenv("KINOVUE_SCALE");
}

// Source rows alternately white and black (DAC 0 black, 1 white).
void DrawRows() {
    PcSetVideoMode(0x13);
    uint8_t dac[768] = {};
    dac[3] = dac[4] = dac[5] = 63;
    PcLoadDac(dac);
    uint8_t* screen = PcDisplayMemory();
    for (int i = 0; i < 64000; i++)
        screen[i] = uint8_t((i / 320) % 2 == 0 ? 1 : 0);
}

struct Column {
    std::vector<int> grey; // the red component down the middle column
};

Column ReadColumn(int& width, int& height) {
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(PcSdlReadBack(rgb, width, height));
    Column column;
    for (int y = 0; y < height; y++)
        column.grey.push_back(rgb[(size_t(y) * width + width / 2) * 3]);
    return column;
}

struct Size {
    int w, h;
};

TEST(SdlScale, ThreeScalingsAtTwoWindowSizes) {
    struct Case {
        const char* scale;
        PcSdlScale mode;
        Size window;
        SDL_Rect picture;
        bool blends; // rows in between two source rows come out grey
    } cases[] = {
        {nullptr, PcSdlScale::Sharp, {640, 480}, {0, 0, 640, 480}, true},
        {"sharp", PcSdlScale::Sharp, {1000, 800}, {0, 25, 1000, 750}, true},
        {"nearest", PcSdlScale::Nearest, {640, 480}, {0, 0, 640, 480}, false},
        {"nearest", PcSdlScale::Nearest, {1000, 800}, {0, 25, 1000, 750}, false},
        // Whole multiples, as near 4:3 as they come: 2 x 2 and 3 x 4.
        {"integer", PcSdlScale::Integer, {640, 480}, {0, 40, 640, 400}, false},
        {"integer", PcSdlScale::Integer, {1000, 800}, {20, 0, 960, 800}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale ? c.scale : "(default)") + " " +
                     std::to_string(c.window.w));
        StartSdl(c.scale);
        EXPECT_EQ(PcSdlScaling(), c.mode);
        DrawRows();
        SDL_SetWindowSize(PcSdlWindow(), c.window.w, c.window.h);
        int width = 0, height = 0;
        Column column = ReadColumn(width, height);
        ASSERT_EQ(width, c.window.w);
        ASSERT_EQ(height, c.window.h);
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(PcSdlPictureRect(x, y, w, h));
        EXPECT_EQ(x, c.picture.x);
        EXPECT_EQ(y, c.picture.y);
        EXPECT_EQ(w, c.picture.w);
        EXPECT_EQ(h, c.picture.h);
        // Black outside the picture.
        for (int row = 0; row < c.picture.y; row++)
            ASSERT_EQ(column.grey[size_t(row)], 0) << row;
        // The output row nearest each source row's middle shows its colour.
        int wrong = 0;
        for (int r = 0; r < 200; r++) {
            int middle = c.picture.y + (2 * r + 1) * c.picture.h / 400;
            int want = r % 2 == 0 ? 255 : 0;
            if (column.grey[size_t(middle)] != want && wrong++ < 5)
                ADD_FAILURE() << "source row " << r << " at " << middle << ": "
                              << column.grey[size_t(middle)];
        }
        std::set<int> values(column.grey.begin() + c.picture.y,
                             column.grey.begin() + c.picture.y + c.picture.h);
        EXPECT_EQ(values.size() > 2, c.blends) << values.size() << " values";
        // Nearest and integer give runs of whole output rows per source row:
        // uneven (2 and 3) for nearest at 480, even for integer.
        if (!c.blends) {
            std::set<int> runs;
            int run = 1;
            for (int row = c.picture.y + 1; row < c.picture.y + c.picture.h; row++) {
                if (column.grey[size_t(row)] == column.grey[size_t(row) - 1]) {
                    run++;
                } else {
                    runs.insert(run);
                    run = 1;
                }
            }
            if (c.mode == PcSdlScale::Integer)
                EXPECT_EQ(runs, (std::set<int>{c.picture.h / 200}));
            else
                EXPECT_GT(runs.size(), 1u);
        }
        StopSdl();
    }
}

TEST(SdlScale, PresentsArePacedByTheRefresh) {
    StartSdl(nullptr);
    DrawRows();
    uint32_t before = PcSdlPresents();
    uint32_t start = PcReadTimer();
    // As fast as a player at -f32767 goes: a new picture at every wait.
    for (int frame = 0; frame < 400; frame++) {
        PcDisplayMemory()[frame % 64000] ^= 1;
        PcWaitFrame(PcReadTimer() - 1);
    }
    double seconds = double(PcReadTimer() - start) * 256 / 1193182;
    uint32_t presents = PcSdlPresents() - before;
    EXPECT_LE(presents, uint32_t(seconds * 60 * 1.5) + 2) << seconds << " s";
    // The picture held back is presented once its refresh has passed.
    PcDisplayMemory()[7] ^= 1;
    PcWaitFrame(PcReadTimer());
    uint32_t held = PcSdlPresents();
    PcWaitFrame(PcReadTimer() + 200); // about 43 ms
    EXPECT_GT(PcSdlPresents(), held);
    StopSdl();
}

TEST(SdlScale, TitleAndF12) {
    char folder[] = "/tmp/kino_sdl_f12_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    StartSdl(nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(PcSdlWindow()), "KINOVUE");
    PcShowStatus("LOGO.ANM", 15, false);
    EXPECT_STREQ(SDL_GetWindowTitle(PcSdlWindow()), "KINOVUE - LOGO.ANM - 15 fps");
    PcShowStatus("LOGO.ANM", 30, true);
    EXPECT_STREQ(SDL_GetWindowTitle(PcSdlWindow()), "KINOVUE - LOGO.ANM - 30 fps - paused");
    DrawRows();
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_F12;
    event.key.windowID = SDL_GetWindowID(PcSdlWindow());
    SDL_PushEvent(&event);
    EXPECT_FALSE(PcKeyWaiting()) << "F12 is the driver's, not the player's";
    EXPECT_TRUE(std::filesystem::exists("kinovue-0001.png"));
    EXPECT_STREQ(SDL_GetWindowTitle(PcSdlWindow()),
                 "KINOVUE - LOGO.ANM - 30 fps - paused - saved kinovue-0001.png");
    SDL_PushEvent(&event);
    PcKeyWaiting();
    EXPECT_TRUE(std::filesystem::exists("kinovue-0002.png"));
    StopSdl();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// Unnamed, a driver is taken only where it has something to show on or
// someone to show to; a stale DISPLAY, for which SDL would fall back to its
// invisible offscreen driver, is no display.
TEST(SdlChoice, ADriverWithoutAName) {
    char folder[] = "/tmp/kino_sdl_choose_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    PcHeadlessRelease();
    struct Case {
        const char* display;
        const char* capture;
        bool starts;
        const char* said; // a piece of what standard error says
    } cases[] = {
        {nullptr, nullptr, false, "no display to play on"},
        {":31999", nullptr, false, "cannot open the display :31999"},
        {nullptr, "out", true, ""},
        {":31999", "out", true, "cannot open the display"},
    };
    const char* saved = std::getenv("DISPLAY");
    std::string savedDisplay = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " +
                     (c.capture ? c.capture : "-"));
        for (const char* name : {"KINOVUE_DRIVER", "KINOVUE_SCRIPT", "WAYLAND_DISPLAY",
                                 "SDL_VIDEODRIVER", "KINOVUE_CAPTURE", "KINOVUE_WINDOWED"})
            unsetenv(name);
        if (c.display != nullptr)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        if (c.capture != nullptr) setenv("KINOVUE_CAPTURE", (dir + "/" + c.capture).c_str(), 1);
        testing::internal::CaptureStderr();
        bool started = PcStart();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, c.starts);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (!c.starts) {
            EXPECT_NE(said.find("KINOVUE_DRIVER=sdl|"), std::string::npos) << said;
        }
        PcStop();
    }
    unsetenv("KINOVUE_CAPTURE");
    if (saved != nullptr)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    std::filesystem::remove_all(dir);
}

} // namespace
