// The SDL driver: the machine's picture in a window (full screen unless
// KINOVUE_WINDOWED=1), 4:3 between black bars, scaled as KINOVUE_SCALE says
// (sharp: whole-pixel pre-scale, then smooth; nearest; integer), presented
// at most once a display refresh; keys and the mouse from SDL's events, time
// from the host's monotonic clock. F12 saves the picture as a PNG.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/pc/driver.h"
#include "platform/pc/headless/capture.h"
#include "platform/pc/real_clock.h"
#include "platform/pc/signals.h"
#include "platform/pc/sdl/sdl_hook.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The driver's state, fresh at each start and stop.
struct Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* prescaled = nullptr; // sharp: the picture at whole multiples
    int prescaledW = 0, prescaledH = 0;
    PcSdlScale scale = PcSdlScale::Sharp;
    bool fullscreen = true;
    bool shown = false;
    bool closed = false; // the window was closed: Q from now on
    PcRealClock clock;
    SDL_Rect picture = {0, 0, 0, 0}; // where the picture lies in the output
    unsigned idlePolls = 0;          // key polls since the last wait
    // Presents are paced by the display: at most one a refresh; a picture
    // held back is presented once the refresh has passed.
    SteadyClock::duration refresh = std::chrono::microseconds(16667);
    SteadyClock::time_point lastPresent;
    bool held = false;
    uint32_t presents = 0;          // for tests
    std::string status = "KINOVUE"; // the title
    std::string notice;             // shown after the title for a moment
    SteadyClock::time_point noticeUntil;
    // Where the pointer was last seen on the desktop. A DOS mouse moves only
    // when the pointer does: a window that appears or changes size under a
    // still pointer gets motion events that are no movement (and would end
    // a run with -m at once).
    bool pointerKnown = false;
    int pointerX = 0, pointerY = 0;
    // What was last presented: a present that would show the same again is
    // skipped (a fade delays after each DAC load; a slow present must not
    // stretch it).
    PcShownPicture onScreen;
    // A drawing's work space: the picture's register numbers and colours.
    uint8_t indices[kPcPicturePixels] = {};
    uint32_t pixels[kPcPicturePixels] = {};
};

Sdl gSdl;

void Quit() {
    if (gSdl.closed) return;
    gSdl.closed = true;
    const uint8_t q = 'q';
    PcKeyPush(PcTheMachine().keys, &q, 1);
}

// Where the picture goes in an output of w x h: the largest 4:3 rectangle
// in the middle; for integer scaling the largest whole multiples of the
// pixels, as near 4:3 (pixels 5 wide to 6 high) as whole pixels allow.
SDL_Rect PictureRect(PcSdlScale scale, int w, int h) {
    if (scale == PcSdlScale::Integer) {
        int ky = h / int(kPcPictureHeight), fitX = w / int(kPcPictureWidth);
        if (ky < 1) ky = 1;
        if (fitX < 1) fitX = 1;
        int kx = (ky * 5 + 3) / 6;
        if (kx < 1) kx = 1;
        if (kx > fitX) {
            kx = fitX;
            int fitY = (kx * 6 + 2) / 5;
            if (fitY < ky) ky = fitY;
        }
        int pw = kx * int(kPcPictureWidth), ph = ky * int(kPcPictureHeight);
        return {(w - pw) / 2, (h - ph) / 2, pw, ph};
    }
    int pw = w, ph = w * 3 / 4;
    if (ph > h) {
        ph = h;
        pw = h * 4 / 3;
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

void PlacePicture() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(gSdl.renderer, &w, &h);
    gSdl.picture = PictureRect(gSdl.scale, w, h);
}

// Sharp scaling: the picture is first made at whole multiples of its pixels
// (each pixel a kx x ky block, so no row comes out thicker than another) and
// that is smoothed to the rectangle, so that 200 rows never show as rows of
// 4 and 3. The blocks are filled here rather than drawn by the renderer: one
// pass of the renderer instead of two.
bool DrawPrescaled() {
    int kx = gSdl.picture.w / int(kPcPictureWidth), ky = gSdl.picture.h / int(kPcPictureHeight);
    if (kx < 1) kx = 1;
    if (ky < 1) ky = 1;
    int w = kx * int(kPcPictureWidth), h = ky * int(kPcPictureHeight);
    if (gSdl.prescaled == nullptr || gSdl.prescaledW != w || gSdl.prescaledH != h) {
        if (gSdl.prescaled != nullptr) SDL_DestroyTexture(gSdl.prescaled);
        gSdl.prescaled = SDL_CreateTexture(gSdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
        if (gSdl.prescaled == nullptr) return false;
        SDL_SetTextureScaleMode(gSdl.prescaled, SDL_ScaleModeLinear);
        gSdl.prescaledW = w;
        gSdl.prescaledH = h;
    }
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(gSdl.prescaled, nullptr, &out, &pitch) != 0) return false;
    for (unsigned y = 0; y < kPcPictureHeight; y++) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + size_t(y) * ky * pitch);
        const uint32_t* in = gSdl.pixels + y * kPcPictureWidth;
        for (unsigned x = 0; x < kPcPictureWidth; x++)
            for (int k = 0; k < kx; k++)
                row[x * kx + k] = in[x];
        for (int k = 1; k < ky; k++)
            std::memcpy(static_cast<uint8_t*>(out) + (size_t(y) * ky + k) * pitch, row,
                        size_t(w) * 4);
    }
    SDL_UnlockTexture(gSdl.prescaled);
    return true;
}

// Fills the back buffer with what the machine shows.
void Draw() {
    const PcMachine& machine = PcTheMachine();
    bool picture = PcMachinePicture(machine, gSdl.indices);
    if (picture) {
        uint32_t colours[256];
        for (unsigned i = 0; i < 256; i++) {
            const uint8_t* rgb = machine.dac + i * 3;
            uint32_t r = PcDacTo8Bits(rgb[0]), g = PcDacTo8Bits(rgb[1]), b = PcDacTo8Bits(rgb[2]);
            colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        for (unsigned i = 0; i < kPcPicturePixels; i++)
            gSdl.pixels[i] = colours[gSdl.indices[i]];
        SDL_UpdateTexture(gSdl.texture, nullptr, gSdl.pixels, kPcPictureWidth * 4);
        PlacePicture();
    }
    bool sharp = picture && gSdl.scale == PcSdlScale::Sharp && DrawPrescaled();
    SDL_SetRenderDrawColor(gSdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(gSdl.renderer);
    if (!picture) return;
    SDL_RenderCopy(gSdl.renderer, sharp ? gSdl.prescaled : gSdl.texture, nullptr, &gSdl.picture);
}

void Present(bool force = false) {
    if (!gSdl.shown) return;
    const PcMachine& machine = PcTheMachine();
    if (!force && PcShownSame(gSdl.onScreen, machine)) {
        gSdl.held = false;
        return;
    }
    // Nobody sees more than one picture a refresh: a faster player's
    // pictures are held back, the latest one presented when it is time.
    SteadyClock::time_point now = SteadyClock::now();
    if (!force && gSdl.onScreen.valid && now - gSdl.lastPresent < gSdl.refresh) {
        gSdl.held = true;
        return;
    }
    Draw();
    SDL_RenderPresent(gSdl.renderer);
    gSdl.presents++;
    gSdl.lastPresent = now;
    gSdl.held = false;
    PcShownTake(gSdl.onScreen, machine);
}

void ShowTitle() {
    if (gSdl.window == nullptr) return;
    std::string title = gSdl.status;
    if (!gSdl.notice.empty()) title += " - " + gSdl.notice;
    SDL_SetWindowTitle(gSdl.window, title.c_str());
}

// A held picture whose refresh has passed, and a notice whose moment is over.
void CatchUp() {
    if (gSdl.held) Present();
    if (!gSdl.notice.empty() && SteadyClock::now() >= gSdl.noticeUntil) {
        gSdl.notice.clear();
        ShowTitle();
    }
}

void ApplyFullscreen() {
    SDL_DisplayMode desktop;
    // Without a window manager nobody makes the window cover the screen: it
    // is given the desktop's size and corner itself, as when it was made.
    if (gSdl.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        SDL_SetWindowPosition(gSdl.window, 0, 0);
        SDL_SetWindowSize(gSdl.window, desktop.w, desktop.h);
    }
    SDL_SetWindowFullscreen(gSdl.window, gSdl.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // A window that was made at the desktop's size comes back as a window of
    // the usual size, not one that covers the screen.
    int w = 0, h = 0;
    SDL_GetWindowSize(gSdl.window, &w, &h);
    if (!gSdl.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && w >= desktop.w &&
        h >= desktop.h) {
        SDL_SetWindowSize(gSdl.window, 640, 480);
        SDL_SetWindowPosition(gSdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    // A DOS program draws its own pointer, if any: hide the host's over the
    // whole screen, keep it in a window so it can leave.
    SDL_ShowCursor(gSdl.fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void Notice(const std::string& text) {
    gSdl.notice = text;
    gSdl.noticeUntil = SteadyClock::now() + std::chrono::seconds(3);
    ShowTitle();
}

// F12: the picture as the machine holds it (320 x 200, its colours) into
// the first free kinovue-NNNN.png of the current folder.
void SavePicture() {
    for (int n = 1; n <= 9999; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "kinovue-%04d.png", n);
        std::error_code error;
        if (std::filesystem::exists(name, error) || error) continue;
        Notice(PcWritePng(name, PcTheMachine()) ? std::string("saved ") + name
                                                : std::string("cannot save ") + name);
        return;
    }
    Notice("cannot save: kinovue-9999.png is taken");
}

void PushCodes(uint8_t first, uint8_t second, unsigned count) {
    const uint8_t codes[2] = {first, second};
    PcKeyPush(PcTheMachine().keys, codes, count);
}

// Keys without a character; characters come through text input.
void KeyDown(const SDL_KeyboardEvent& key) {
    SDL_Keycode sym = key.keysym.sym;
    Uint16 mod = key.keysym.mod;
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0) {
        if (key.repeat == 0) {
            gSdl.fullscreen = !gSdl.fullscreen;
            ApplyFullscreen();
            Present(true);
        }
        return;
    }
    if (sym == SDLK_F12 && (mod & (KMOD_ALT | KMOD_CTRL | KMOD_SHIFT)) == 0) {
        if (key.repeat == 0) SavePicture();
        return;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        // With Alt, Ctrl or Shift held (looked at in that order, as the BIOS
        // does) an F-key has a scan code of its own, not F1-F10's.
        unsigned index = unsigned(sym - SDLK_F1);
        return PushCodes(
            0, PcFunctionKeyScan(index, mod & KMOD_ALT, mod & KMOD_CTRL, mod & KMOD_SHIFT), 2);
    }
    struct Extended {
        SDL_Keycode sym;
        uint8_t scan;
    };
    static const Extended kExtended[] = {
        {SDLK_F11, kPcScanF11}, {SDLK_F12, kPcScanF12}, {SDLK_UP, 0x48},     {SDLK_DOWN, 0x50},
        {SDLK_LEFT, 0x4B},      {SDLK_RIGHT, 0x4D},     {SDLK_HOME, 0x47},   {SDLK_END, 0x4F},
        {SDLK_PAGEUP, 0x49},    {SDLK_PAGEDOWN, 0x51},  {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53}};
    for (const Extended& e : kExtended)
        if (e.sym == sym) return PushCodes(0, e.scan, 2);
    // With Ctrl, Enter is a line feed and Backspace a delete; Shift+Tab has
    // no character, only its scan code.
    bool ctrl = (mod & KMOD_CTRL) != 0;
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return PushCodes(ctrl ? 0x0A : 0x0D, 0, 1);
        case SDLK_ESCAPE:
            return PushCodes(0x1B, 0, 1);
        case SDLK_BACKSPACE:
            return PushCodes(ctrl ? 0x7F : 0x08, 0, 1);
        case SDLK_TAB:
            if ((mod & KMOD_SHIFT) != 0) return PushCodes(0, 0x0F, 2);
            return PushCodes(0x09, 0, 1);
        default:
            break;
    }
    // Ctrl with a letter gives its control code, as DOS does; no text comes.
    if (ctrl && sym >= SDLK_a && sym <= SDLK_z) PushCodes(uint8_t(sym - SDLK_a + 1), 0, 1);
}

void TextInput(const char* text) {
    // Only plain ASCII has the same code in the DOS character set.
    for (const char* p = text; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) PushCodes(c, 0, 1);
    }
}

// Window coordinates to the 640 x 200 plane over the picture rectangle.
void MouseAt(int x, int y) {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(gSdl.window, &ww, &wh);
    SDL_GetRendererOutputSize(gSdl.renderer, &ow, &oh);
    if (ww <= 0 || wh <= 0) return;
    PlacePicture();
    if (gSdl.picture.w <= 0 || gSdl.picture.h <= 0) return;
    int ox = x * ow / ww - gSdl.picture.x, oy = y * oh / wh - gSdl.picture.y;
    int px = ox * kPcMousePlaneWidth / gSdl.picture.w;
    int py = oy * kPcMousePlaneHeight / gSdl.picture.h;
    PcMouseMoveTo(PcTheMachine().mouse, px, py);
}

void MouseButton(Uint8 button, bool down) {
    uint16_t bit = button == SDL_BUTTON_LEFT     ? 1
                   : button == SDL_BUTTON_RIGHT  ? 2
                   : button == SDL_BUTTON_MIDDLE ? 4
                                                 : 0;
    uint16_t& buttons = PcTheMachine().mouse.buttons;
    buttons = down ? uint16_t(buttons | bit) : uint16_t(buttons & ~bit);
}

void Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            Quit();
            break;
        case SDL_KEYDOWN:
            KeyDown(event.key);
            break;
        case SDL_TEXTINPUT:
            TextInput(event.text.text);
            break;
        case SDL_MOUSEMOTION: {
            // The pointer's place on the desktop: the window's place plus the
            // place in the window.
            int x = 0, y = 0;
            SDL_GetWindowPosition(gSdl.window, &x, &y);
            x += event.motion.x;
            y += event.motion.y;
            bool moved = gSdl.pointerKnown && (x != gSdl.pointerX || y != gSdl.pointerY);
            gSdl.pointerKnown = true;
            gSdl.pointerX = x;
            gSdl.pointerY = y;
            if (moved) MouseAt(event.motion.x, event.motion.y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            MouseAt(event.button.x, event.button.y);
            MouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) Quit();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Present(true);
            break;
        default:
            break;
    }
}

void Pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Handle(event);
    CatchUp();
}

void Shutdown() {
    if (gSdl.prescaled != nullptr) SDL_DestroyTexture(gSdl.prescaled);
    if (gSdl.texture != nullptr) SDL_DestroyTexture(gSdl.texture);
    if (gSdl.renderer != nullptr) SDL_DestroyRenderer(gSdl.renderer);
    if (gSdl.window != nullptr) SDL_DestroyWindow(gSdl.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    gSdl = Sdl{};
}

bool Usable() { return PcEnvironmentSet("DISPLAY") || PcEnvironmentSet("WAYLAND_DISPLAY"); }

// SDL falls back to its offscreen or dummy video driver when it finds no
// display; those show nobody anything unless they were asked for by name.
bool RealVideoDriver() {
    const char* current = SDL_GetCurrentVideoDriver();
    if (current == nullptr) return false;
    if (std::strcmp(current, "offscreen") != 0 && std::strcmp(current, "dummy") != 0) return true;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && std::strstr(asked, current) != nullptr;
}

// KINOVUE_SCALE: sharp (the default), nearest or integer.
PcSdlScale ScaleFromEnvironment() {
    const char* name = std::getenv("KINOVUE_SCALE");
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, "sharp") == 0)
        return PcSdlScale::Sharp;
    if (std::strcmp(name, "nearest") == 0) return PcSdlScale::Nearest;
    if (std::strcmp(name, "integer") == 0) return PcSdlScale::Integer;
    std::fprintf(stderr, "kinovue: KINOVUE_SCALE is sharp, nearest or integer; using sharp\n");
    return PcSdlScale::Sharp;
}

// The window's icon, drawn here: a frame of film with a sun over the sea.
void SetIcon() {
    constexpr int kSize = 32;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (icon == nullptr) return;
    uint32_t* pixels = static_cast<uint32_t*>(icon->pixels);
    int stride = icon->pitch / 4;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            uint32_t colour;
            bool strip = x < 4 || x >= kSize - 4;
            if (strip) {
                // The film's edges with their sprocket holes.
                bool hole = (y % 6 == 2 || y % 6 == 3) &&
                            (x == 1 || x == 2 || x == kSize - 3 || x == kSize - 2);
                colour = hole ? 0x00000000u : 0xFF202020u;
            } else if (y < 19) {
                int dx = x - 16, dy = y - 14;
                uint32_t red = 0xFF, green = uint32_t(90 + y * 6), blue = uint32_t(60 + y * 2);
                if (dx * dx + dy * dy <= 20) green = 0xE0, blue = 0x40;
                colour = 0xFF000000u | red << 16 | green << 8 | blue;
            } else {
                bool glint = (y % 2 == 0) && x >= 13 - (y - 19) / 2 && x <= 18 + (y - 19) / 2;
                colour = glint ? 0xFFFFB040u : 0xFF203070u;
            }
            pixels[y * stride + x] = colour;
        }
    SDL_SetWindowIcon(gSdl.window, icon);
    SDL_FreeSurface(icon);
}

bool Start() {
    gSdl = Sdl{};
    gSdl.scale = ScaleFromEnvironment();
    const char* windowed = std::getenv("KINOVUE_WINDOWED");
    gSdl.fullscreen = !(windowed != nullptr && std::strcmp(windowed, "1") == 0);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The player paces itself; a present must never wait for the screen.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Stop signals are the player's own (platform/pc/signals.h), also for SIGHUP.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kinovue: cannot start the display: %s\n", SDL_GetError());
        return false;
    }
    if (!RealVideoDriver()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "kinovue: cannot open the display%s%s\n", display ? " " : "",
                     display ? display : "");
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
    }
    // Hidden until the first graphics mode: a text-mode run shows nothing.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (gSdl.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Full screen, the window is made at the desktop's size: without a window
    // manager to resize it, X would show it at its first size in a corner.
    int width = 640, height = 480;
    SDL_DisplayMode desktop;
    if (gSdl.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        width = desktop.w;
        height = desktop.h;
    }
    gSdl.window = SDL_CreateWindow("KINOVUE", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, flags);
    if (gSdl.window != nullptr) gSdl.renderer = SDL_CreateRenderer(gSdl.window, -1, 0);
    if (gSdl.renderer != nullptr)
        gSdl.texture =
            SDL_CreateTexture(gSdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              kPcPictureWidth, kPcPictureHeight);
    if (gSdl.texture == nullptr) {
        std::fprintf(stderr, "kinovue: cannot open the window: %s\n", SDL_GetError());
        Shutdown();
        return false;
    }
    SDL_SetTextureScaleMode(gSdl.texture, SDL_ScaleModeNearest);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        gSdl.refresh = std::chrono::microseconds(1000000 / mode.refresh_rate);
    SetIcon();
    ShowTitle();
    SDL_StartTextInput();
    PcRealClockStart(gSdl.clock);
    return true;
}

bool Stop() {
    Shutdown();
    return true;
}

uint32_t ReadTimer() { return uint32_t(PcRealClockUnits(gSdl.clock)); }

void FrameWaitBegins() {
    gSdl.idlePolls = 0;
    Present();
    Pump();
}

uint32_t WaitFrame(uint32_t deadline, bool begun) {
    if (!begun) FrameWaitBegins();
    gSdl.idlePolls = 0;
    return PcRealClockWait(gSdl.clock, deadline, Pump);
}

void Delay(unsigned ms) {
    // The pause counts from the call: presenting is part of it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    gSdl.idlePolls = 0;
    Present();
    Pump();
    std::this_thread::sleep_until(until);
}

void ShowScreen() {
    if (gSdl.shown) return;
    gSdl.shown = true;
    SDL_ShowWindow(gSdl.window);
    ApplyFullscreen();
    SDL_RaiseWindow(gSdl.window);
}

void ModeSet() {
    uint8_t mode = PcTheMachine().mode;
    if (PcModeShowsPicture(mode)) ShowScreen();
    Present();
    Pump();
}

void DacLoaded() {
    Present();
    Pump();
}

// Many polls in a row with no wait between them: the player is paused and
// waits for a key. Show what it drew (a single step draws without a frame
// wait) and sleep on the event queue instead of spinning.
constexpr unsigned kIdlePolls = 64;
constexpr int kIdleSleepMs = 10;

bool KeyWaiting() {
    Pump();
    PcKeyBuffer& keys = PcTheMachine().keys;
    if (gSdl.closed || !PcKeyEmpty(keys)) return true;
    if (++gSdl.idlePolls > kIdlePolls) {
        // Keys reach only a shown window: a player that keeps asking for them
        // before any animation set a mode (nothing found to play) shows its
        // text screen, black, so that Q still ends it.
        ShowScreen();
        Present();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kIdleSleepMs)) Handle(event);
    }
    return gSdl.closed || !PcKeyEmpty(keys);
}

uint8_t ReadKey() {
    PcKeyBuffer& keys = PcTheMachine().keys;
    Pump();
    while (PcKeyEmpty(keys) && !gSdl.closed && !PcStopSignalled()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100)) Handle(event);
    }
    uint8_t code = 'q';
    PcKeyPop(keys, code);
    return code;
}

bool MousePresent() { return true; }

void MousePoll() { Pump(); }

void TimerProgrammed() {}

// The last picture of a decoder call is drawn after its last wait.
void DecoderReturned() { Present(); }

// "KINOVUE - LOGO.ANM - 15 fps - paused"
void ShowStatus(const char* file, int rate, bool paused) {
    gSdl.status = "KINOVUE";
    if (file != nullptr && file[0] != '\0') gSdl.status += std::string(" - ") + file;
    gSdl.status += " - " + std::to_string(rate) + " fps";
    if (paused) gSdl.status += " - paused";
    ShowTitle();
}

} // namespace

const PcDriver kPcSdlDriver = {
    .name = "sdl",
    .usable = Usable,
    .start = Start,
    .stop = Stop,
    .readTimer = ReadTimer,
    .frameWaitBegins = FrameWaitBegins,
    .waitFrame = WaitFrame,
    .delay = Delay,
    .modeSet = ModeSet,
    .dacLoaded = DacLoaded,
    .keyWaiting = KeyWaiting,
    .readKey = ReadKey,
    .mousePresent = MousePresent,
    .mousePoll = MousePoll,
    .timerProgrammed = TimerProgrammed,
    .decoderReturned = DecoderReturned,
    .showStatus = ShowStatus,
};

bool PcSdlReadBack(std::vector<uint8_t>& rgb, int& width, int& height) {
    if (gSdl.renderer == nullptr) return false;
    Pump(); // the renderer learns of a new window size from the events
    Draw();
    SDL_GetRendererOutputSize(gSdl.renderer, &width, &height);
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    bool ok = SDL_RenderReadPixels(gSdl.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                   width * 3) == 0;
    if (gSdl.shown) SDL_RenderPresent(gSdl.renderer);
    return ok;
}

bool PcSdlFullscreen() { return gSdl.fullscreen; }

PcSdlScale PcSdlScaling() { return gSdl.scale; }

bool PcSdlPictureRect(int& x, int& y, int& w, int& h) {
    if (gSdl.renderer == nullptr) return false;
    PlacePicture();
    x = gSdl.picture.x, y = gSdl.picture.y, w = gSdl.picture.w, h = gSdl.picture.h;
    return true;
}

uint32_t PcSdlPresents() { return gSdl.presents; }

bool PcSdlShown() { return gSdl.shown; }

SDL_Window* PcSdlWindow() { return gSdl.window; }
