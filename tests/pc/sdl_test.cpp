// The SDL driver on SDL's offscreen video driver: the picture read back from
// the renderer, and input from pushed events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "platform/pc/sdl/sdl_hook.h"

namespace {

class Sdl : public testing::Test {
  protected:
    void SetUp() override {
        PcHeadlessRelease();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // The offscreen GL surface keeps its first size; the software
        // renderer follows a resized window and needs no GL on the machine.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        // Nor GL behind the window surface (its libraries leak at unload).
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        setenv("KINOVUE_DRIVER", "sdl", 1);
        setenv("KINOVUE_WINDOWED", "1", 1);
        ASSERT_TRUE(PcStart());
    }
    void TearDown() override {
        PcStop();
        unsetenv("KINOVUE_DRIVER");
        unsetenv("KINOVUE_WINDOWED");
    }
};

struct Shot {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

Shot ReadBack() {
    Shot shot;
    EXPECT_TRUE(PcSdlReadBack(shot.rgb, shot.width, shot.height));
    return shot;
}

uint8_t Scale(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// Each source pixel is checked at the middle of the block it covers.
void ExpectPicture(const Shot& shot, int rx, int ry, int rw, int rh, const uint8_t* dac,
                   const uint8_t* indices) {
    int wrong = 0;
    for (int sy = 0; sy < 200; sy += 7)
        for (int sx = 0; sx < 320; sx += 5) {
            int x = rx + (2 * sx + 1) * rw / 640, y = ry + (2 * sy + 1) * rh / 400;
            const uint8_t* got = shot.At(x, y);
            const uint8_t* want = dac + indices[sy * 320 + sx] * 3;
            for (int c = 0; c < 3; c++)
                if (got[c] != Scale(want[c]) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << sx << "," << sy << " component " << c << ": "
                                  << int(got[c]) << " not " << int(Scale(want[c]));
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Sdl, ChunkyPictureThroughTheDacFillsA4To3Window) {
    EXPECT_FALSE(PcSdlShown()); // nothing until a graphics mode
    EXPECT_FALSE(PcSdlFullscreen());
    PcSetVideoMode(0x13);
    EXPECT_TRUE(PcSdlShown());
    uint8_t dac[768];
    for (int i = 0; i < 768; i++)
        dac[i] = uint8_t(i * 5 + i / 3);
    PcLoadDac(dac);
    uint8_t* screen = PcDisplayMemory();
    for (int i = 0; i < 64000; i++)
        screen[i] = uint8_t(i / 320 + i % 320 * 3);
    PcWaitFrame(PcReadTimer());
    Shot shot = ReadBack();
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    ExpectPicture(shot, 0, 0, 640, 480, PcDac(), screen);

    // A wide window: black bars left and right of a 4:3 picture.
    SDL_SetWindowSize(PcSdlWindow(), 1000, 480);
    shot = ReadBack();
    ASSERT_EQ(shot.width, 1000);
    ExpectPicture(shot, 180, 0, 640, 480, PcDac(), screen);
    for (int x : {0, 179, 820, 999})
        EXPECT_EQ(shot.At(x, 240)[0] | shot.At(x, 240)[1] | shot.At(x, 240)[2], 0) << x;
}

TEST_F(Sdl, PlanarPictureAndTextModeBlack) {
    PcSetVideoMode(0x0D);
    uint8_t mono[768] = {};
    mono[0] = mono[1] = mono[2] = 0xFF; // register 0 white, 23 black
    PcLoadDac(mono);
    uint8_t* screen = PcDisplayMemory();
    for (int i = 0; i < 8000; i++)
        screen[i] = uint8_t(i % 3 == 0 ? 0xF0 : 0x01);
    std::vector<uint8_t> indices(64000);
    for (int i = 0; i < 64000; i++)
        indices[i] = (screen[i / 8] & (0x80 >> (i % 8))) ? 23 : 0;
    Shot shot = ReadBack();
    ExpectPicture(shot, 0, 0, 640, 480, PcDac(), indices.data());
    PcSetVideoMode(3);
    shot = ReadBack();
    for (int y = 0; y < shot.height; y += 37)
        for (int x = 0; x < shot.width; x += 41)
            ASSERT_EQ(shot.At(x, y)[0] | shot.At(x, y)[1] | shot.At(x, y)[2], 0);
}

void PushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    event.key.windowID = SDL_GetWindowID(PcSdlWindow());
    SDL_PushEvent(&event);
}

void PushText(const char* text) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    SDL_PushEvent(&event);
}

TEST_F(Sdl, KeysFromKeyAndTextEvents) {
    PcSetVideoMode(0x13);
    EXPECT_FALSE(PcKeyWaiting());
    PushText("a");
    PushText(" ");
    PushText("\xC3\xA9"); // no DOS code of its own: dropped
    PushKey(SDLK_a);      // the character comes as text, not from the key
    PushKey(SDLK_RETURN);
    PushKey(SDLK_ESCAPE);
    PushKey(SDLK_BACKSPACE);
    PushKey(SDLK_F1);
    PushKey(SDLK_F10);
    PushKey(SDLK_UP);
    PushKey(SDLK_c, KMOD_LCTRL);
    PushText("+");
    // Shift, Ctrl and Alt give function keys codes of their own.
    PushKey(SDLK_F1, KMOD_LSHIFT);
    PushKey(SDLK_F4, KMOD_RCTRL);
    PushKey(SDLK_F10, KMOD_LALT | KMOD_LSHIFT);
    // So do Ctrl+Enter (line feed), Ctrl+Backspace (delete) and Shift+Tab.
    PushKey(SDLK_RETURN, KMOD_LCTRL);
    PushKey(SDLK_BACKSPACE, KMOD_RCTRL);
    PushKey(SDLK_TAB, KMOD_LSHIFT);
    PushKey(SDLK_TAB);
    const uint8_t expected[] = {'a', ' ', 0x0D, 0x1B, 0x08, 0, 0x3B, 0,    0x44, 0, 0x48, 3,
                                '+', 0,   0x54, 0,    0x61, 0, 0x71, 0x0A, 0x7F, 0, 0x0F, 0x09};
    for (uint8_t code : expected) {
        ASSERT_TRUE(PcKeyWaiting());
        EXPECT_EQ(PcReadKey(), code);
    }
    EXPECT_FALSE(PcKeyWaiting());

    // Alt+Enter toggles full screen and gives no key. Full screen, the
    // window covers the desktop even where no window manager would resize
    // it; back in a window it has the usual size.
    PushKey(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(PcKeyWaiting());
    EXPECT_TRUE(PcSdlFullscreen());
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(PcSdlWindow(), &w, &h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);
    PushKey(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(PcKeyWaiting());
    EXPECT_FALSE(PcSdlFullscreen());
    SDL_GetWindowSize(PcSdlWindow(), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // Closing the window is Q, for every later read too.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(PcKeyWaiting());
    EXPECT_EQ(PcReadKey(), 'q');
    EXPECT_TRUE(PcKeyWaiting());
    EXPECT_EQ(PcReadKey(), 'q');
}

TEST_F(Sdl, MouseMotionAndButtonsOnThe640By200Plane) {
    PcSetVideoMode(0x13);
    ASSERT_EQ(PcMouseReset(), 0xFFFF);
    PcMouseSetRangeX(0, 638);
    PcMouseSetRangeY(0, 199);
    PcMouseSetPosition(160, 100);
    uint16_t x = 0, y = 0;
    EXPECT_EQ(PcMouseRead(x, y), 0);
    EXPECT_EQ(x, 160);
    const struct {
        int wx, wy;
        uint16_t px, py;
    } moves[] = {// The first motion only tells where the pointer is: the mouse stays.
                 {50, 60, 160, 100},   {50, 60, 160, 100},   {0, 0, 0, 0},
                 {320, 240, 320, 100}, {639, 479, 638, 199}, {100, 48, 100, 20}};
    for (const auto& m : moves) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SDL_GetWindowID(PcSdlWindow());
        event.motion.x = m.wx;
        event.motion.y = m.wy;
        SDL_PushEvent(&event);
        PcMouseRead(x, y);
        EXPECT_EQ(x, m.px) << m.wx;
        EXPECT_EQ(y, m.py) << m.wy;
    }
    const struct {
        Uint32 type;
        Uint8 button;
        uint16_t mask;
    } clicks[] = {{SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1},
                  {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 3},
                  {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7},
                  {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 6},
                  {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 4}};
    for (const auto& c : clicks) {
        SDL_Event event = {};
        event.type = c.type;
        event.button.windowID = SDL_GetWindowID(PcSdlWindow());
        event.button.button = c.button;
        event.button.x = 100;
        event.button.y = 48;
        SDL_PushEvent(&event);
        EXPECT_EQ(PcMouseRead(x, y), c.mask);
    }
}

} // namespace
