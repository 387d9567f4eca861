// The machine behind pc.h as plain state: display memory, DAC, mode, the
// type-ahead buffer and the mouse driver's view of the pointer. Drivers show
// it and feed it; nothing here draws or reads a clock.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

constexpr unsigned kPcPictureWidth = 320;
constexpr unsigned kPcPictureHeight = 200;
constexpr unsigned kPcPicturePixels = kPcPictureWidth * kPcPictureHeight;
constexpr unsigned kPcPlaneBytes = 8000; // 40 bytes a row, 200 rows
// Mode 0Dh: a set bit is colour 15, which the default attribute map sends here.
constexpr uint8_t kPcPlanarSetRegister = 23;
// Room for 16 keystrokes of two codes each, about what the BIOS buffer holds.
constexpr unsigned kPcKeyBufferCodes = 32;
constexpr uint16_t kPcMousePlaneWidth = 640;
constexpr uint16_t kPcMousePlaneHeight = 200;

struct PcKeyBuffer {
    uint8_t codes[kPcKeyBufferCodes] = {};
    unsigned head = 0;
    unsigned count = 0;
};

struct PcMouse {
    bool present = true;
    uint16_t x = 0, y = 0;
    uint16_t minX = 0, maxX = kPcMousePlaneWidth - 1;
    uint16_t minY = 0, maxY = kPcMousePlaneHeight - 1;
    uint16_t buttons = 0;
    bool shown = false;
};

struct PcMachine {
    uint8_t memory[kPcDisplayBytes] = {};
    uint8_t dac[kPcDacBytes] = {};
    uint8_t mode = 3;
    PcKeyBuffer keys;
    PcMouse mouse;
};

// Modes 13h and 0Dh show a picture; 03h shows the text screen.
constexpr bool PcModeShowsPicture(uint8_t mode) { return mode == 0x13 || mode == 0x0D; }
// A six-bit DAC value as an eight-bit colour component: 0 -> 0, 63 -> 255.
constexpr uint8_t PcDacTo8Bits(uint8_t value) { return uint8_t((value << 2) | (value >> 4)); }
// A delay of ms milliseconds in timer units, rounded up.
constexpr uint64_t PcUnitsOfMs(unsigned ms) {
    return (uint64_t(ms) * kPcTimerHz + 255999) / 256000;
}

// What a driver last showed, so that a present that would show the same
// again can be skipped.
struct PcShownPicture {
    bool valid = false;
    uint8_t mode = 0;
    uint8_t dac[kPcDacBytes] = {};
    uint8_t memory[kPcPicturePixels] = {};
};
// True when the copy is valid and holds the machine's mode, DAC and picture.
bool PcShownSame(const PcShownPicture& shown, const PcMachine& machine);
// The machine's mode, DAC and picture into the copy, which is then valid.
void PcShownTake(PcShownPicture& shown, const PcMachine& machine);

// Power-on state: text mode 03h with its colours, empty buffers, mouse reset.
void PcMachineReset(PcMachine& machine);
// The BIOS mode set: clears display memory, loads the mode's default colours.
void PcMachineSetMode(PcMachine& machine, uint8_t mode);
// All 256 registers; only the low 6 bits of each value are kept.
void PcMachineLoadDac(PcMachine& machine, const uint8_t* table);
// The colours a VGA BIOS mode set leaves in the DAC for that mode.
void PcDefaultDac(uint8_t mode, uint8_t* dac768);

// True when the mode shows a picture (13h, 0Dh); then indices holds the
// 64000 DAC register numbers of the pixels, row by row.
bool PcMachinePicture(const PcMachine& machine, uint8_t* indices);
// CRC-32 of the visible bytes: 64000 in 13h, plane 0's 8000 in 0Dh, else 0.
uint32_t PcMachinePictureCrc(const PcMachine& machine);
uint32_t PcMachineDacCrc(const PcMachine& machine);

// A keystroke of one or two codes goes in whole or not at all.
bool PcKeyPush(PcKeyBuffer& keys, const uint8_t* codes, unsigned count);
bool PcKeyPop(PcKeyBuffer& keys, uint8_t& code);
inline bool PcKeyEmpty(const PcKeyBuffer& keys) { return keys.count == 0; }

// Function 0: pointer centred and hidden, full ranges; buttons stay as held.
void PcMouseResetState(PcMouse& mouse);
// Ranges as functions 7 and 8 take them (swapped when given high first);
// the pointer is pulled inside.
void PcMouseRangeX(PcMouse& mouse, uint16_t low, uint16_t high);
void PcMouseRangeY(PcMouse& mouse, uint16_t low, uint16_t high);
// Moves the pointer, kept inside the ranges.
void PcMouseMoveTo(PcMouse& mouse, int x, int y);

// The scan code of F1-F10 (index 0-9) with shift keys held: each of Alt,
// Ctrl and Shift has codes of its own, looked at in that order as the BIOS
// does (F1 3Bh, Shift+F1 54h, Ctrl+F1 5Eh, Alt+F1 68h).
uint8_t PcFunctionKeyScan(unsigned index, bool alt, bool ctrl, bool shift);
// F11 and F12, which come after the others.
constexpr uint8_t kPcScanF11 = 0x85;
constexpr uint8_t kPcScanF12 = 0x86;

// CRC-32 of ZIP and zlib (reflected polynomial EDB88320h), chainable: pass
// the previous result as crc, 0 to start.
uint32_t PcCrc32(uint32_t crc, const uint8_t* bytes, unsigned long count);
