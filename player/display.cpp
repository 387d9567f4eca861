// The display services: video modes, the DAC palette and its fades, the
// saved picture and the byte-order swaps of the big-endian IFF fields.
#include "player/display.h"

#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"

DisplayServices Display;

constexpr int kFadeSteps = 64;
constexpr unsigned kFadeStepMs = 2;

void SetVideoMode(uint8_t mode) {
    // A mode already set is left alone: the next animation starts over the
    // last picture and colours of the one before.
    if (mode == Display.CurrentMode) return;
    Display.CurrentMode = mode;
    PcSetVideoMode(mode);
    BlankPalette();
}

void RestoreTextMode() { PcSetVideoMode(3); }

void LoadDac(const uint8_t* table) { PcLoadDac(table); }

void LoadPalette() { LoadDac(Display.ScreenPalette); }

void BlankPalette() {
    std::memset(Display.FadePalette, 0, kPaletteBytes);
    LoadDac(Display.FadePalette);
}

// One fade step: every component lowered by s, clamped at black. A
// subtraction, so dim colours go dark first.
static void LoadFadeStep(int s) {
    for (uint32_t k = 0; k < kPaletteBytes; k++) {
        int value = Display.ScreenPalette[k] - s;
        Display.FadePalette[k] = uint8_t(value > 0 ? value : 0);
    }
    LoadDac(Display.FadePalette);
    PcDelay(kFadeStepMs);
}

void FadeIn() {
    for (int s = kFadeSteps - 1; s >= 0; s--)
        LoadFadeStep(s);
}

void FadeOut() {
    for (int s = 0; s < kFadeSteps; s++)
        LoadFadeStep(s);
}

void SetMonochromePalette() {
    std::memset(Display.ScreenPalette, 0, kPaletteBytes);
    Display.ScreenPalette[0] = 0xFF;
    Display.ScreenPalette[1] = 0xFF;
    Display.ScreenPalette[2] = 0xFF;
}

int OpenPlanarScreen(PlaneBitmap* bitmap) {
    SetVideoMode(0x0D);
    SetMonochromePalette();
    ResetFrameClock();
    bitmap->planes[0] = DisplayMemory();
    return 1;
}

int AllocPalettes() {
    Display.ScreenPalette = static_cast<uint8_t*>(AllocBlock(kPaletteBytes));
    if (Display.ScreenPalette == nullptr) return 0;
    Display.FadePalette = static_cast<uint8_t*>(AllocBlock(kPaletteBytes));
    return Display.FadePalette != nullptr ? 1 : 0;
}

void FreePalettes() {
    if (Display.ScreenPalette != nullptr) FreeBlock(Display.ScreenPalette);
    if (Display.FadePalette != nullptr) FreeBlock(Display.FadePalette);
    Display.ScreenPalette = nullptr;
    Display.FadePalette = nullptr;
}

void AllocSavedFrame() { Display.SavedFrame = static_cast<uint8_t*>(AllocBlock(kSavedFrameBytes)); }

void FreeSavedFrame() {
    if (Display.SavedFrame != nullptr) FreeBlock(Display.SavedFrame);
    Display.SavedFrame = nullptr;
}

void SwapWord(void* value) {
    uint8_t* b = static_cast<uint8_t*>(value);
    uint8_t t = b[0];
    b[0] = b[1];
    b[1] = t;
}

void SwapLong(void* value) {
    uint8_t* b = static_cast<uint8_t*>(value);
    uint8_t t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}

uint8_t* DisplayMemory() { return PcDisplayMemory(); }
