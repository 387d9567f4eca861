// The player's display and memory services: video modes, the DAC palette and
// its fades, the saved first picture and byte-order swaps. Memory blocks
// (AllocBlock, FreeBlock) come from platform/dos.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "player/plane_bitmap.h"

constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kSavedFrameBytes = 64000;

// The display services' state; a fresh one is the state at program start.
struct DisplayServices {
    uint8_t CurrentMode = 3;          // the mode last set by SetVideoMode
    uint8_t* ScreenPalette = nullptr; // 768 bytes: the working palette
    uint8_t* FadePalette = nullptr;   // 768 bytes: what the fades load
    uint8_t* SavedFrame = nullptr;    // 64000 bytes: a copy of a mode-13h picture
};

extern DisplayServices Display;

// If mode equals CurrentMode nothing; otherwise CurrentMode := mode, the BIOS
// mode set, then BlankPalette.
void SetVideoMode(uint8_t mode);
// The BIOS sets mode 3; CurrentMode is left as it was.
void RestoreTextMode();
void LoadDac(const uint8_t* table);
void LoadPalette();
void BlankPalette();
void FadeIn();
void FadeOut();
void SetMonochromePalette();
// SetVideoMode(0Dh), SetMonochromePalette, ResetFrameClock, plane 0 := the
// display memory; answers 1.
int OpenPlanarScreen(PlaneBitmap* bitmap);

int AllocPalettes();
void FreePalettes();
void AllocSavedFrame();
void FreeSavedFrame();

void SwapWord(void* value);
void SwapLong(void* value);

// The start of display memory (65536 bytes, offsets wrap at 16 bits).
uint8_t* DisplayMemory();
