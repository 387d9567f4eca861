// The display services: video modes, the DAC palette and its fades, the
// saved picture and the byte-order swaps of the big-endian IFF fields.
#include "player/display.h"

#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"

uint8_t CurrentMode = 3;
uint8_t* ScreenPalette = nullptr;
uint8_t* FadePalette = nullptr;
uint8_t* SavedFrame = nullptr;

constexpr int kFadeSteps = 64;
constexpr unsigned kFadeStepMs = 2;

void SetVideoMode(uint8_t mode) {
    // A mode already set is left alone: the next animation starts over the
    // last picture and colours of the one before.
    if (mode == CurrentMode) return;
    CurrentMode = mode;
    PcSetVideoMode(mode);
    BlankPalette();
}

void RestoreTextMode() { PcSetVideoMode(3); }

void LoadDac(const uint8_t* table) { PcLoadDac(table); }

void LoadPalette() { LoadDac(ScreenPalette); }

void BlankPalette() {
    std::memset(FadePalette, 0, kPaletteBytes);
    LoadDac(FadePalette);
}

// One fade step: every component lowered by s, clamped at black. A
// subtraction, so dim colours go dark first.
static void LoadFadeStep(int s) {
    for (uint32_t k = 0; k < kPaletteBytes; k++) {
        int value = ScreenPalette[k] - s;
        FadePalette[k] = uint8_t(value > 0 ? value : 0);
    }
    LoadDac(FadePalette);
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
    std::memset(ScreenPalette, 0, kPaletteBytes);
    ScreenPalette[0] = 0xFF;
    ScreenPalette[1] = 0xFF;
    ScreenPalette[2] = 0xFF;
}

int OpenPlanarScreen(PlaneBitmap* bitmap) {
    SetVideoMode(0x0D);
    SetMonochromePalette();
    ResetFrameClock();
    bitmap->planes[0] = DisplayMemory();
    return 1;
}

int AllocPalettes() {
    ScreenPalette = static_cast<uint8_t*>(AllocBlock(kPaletteBytes));
    if (ScreenPalette == nullptr) return 0;
    FadePalette = static_cast<uint8_t*>(AllocBlock(kPaletteBytes));
    return FadePalette != nullptr ? 1 : 0;
}

void FreePalettes() {
    if (ScreenPalette != nullptr) FreeBlock(ScreenPalette);
    if (FadePalette != nullptr) FreeBlock(FadePalette);
    ScreenPalette = nullptr;
    FadePalette = nullptr;
}

void AllocSavedFrame() { SavedFrame = static_cast<uint8_t*>(AllocBlock(kSavedFrameBytes)); }

void FreeSavedFrame() {
    if (SavedFrame != nullptr) FreeBlock(SavedFrame);
    SavedFrame = nullptr;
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

void ResetDisplayServices() { CurrentMode = 3; }
