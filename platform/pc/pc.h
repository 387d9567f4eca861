// The PC stand-in: BIOS video modes, VGA display memory and DAC, the timer,
// the keyboard, the mouse driver and the millisecond delay, as the player
// sees them. The machine is plain state; a driver (sdl or headless) shows it
// and feeds input into it. The player programs against these calls only.
#pragma once

#include <cstdint>

// Timer input clock of the PC and the size of the time unit: one unit is 1/256
// of a BIOS tick of 65536 periods, i.e. 256 / 1193182 s.
constexpr uint32_t kPcTimerHz = 1193182;
constexpr uint32_t kPcUnitsPerTick = 256;

constexpr uint32_t kPcDisplayBytes = 65536;
constexpr uint32_t kPcDacBytes = 768;

// Starts the machine with the driver chosen by KINOVUE_DRIVER (sdl|headless;
// without it sdl when DISPLAY or WAYLAND_DISPLAY is set, else headless).
// Answers false with a message on standard error when no driver starts.
// Nothing is shown until the first mode set to a graphics mode.
bool PcStart();
// Ends the driver: closes the window, finishes the capture log. False when
// the driver failed during the run (a capture that could not be written;
// it said why on standard error).
bool PcStop();
// True while nobody can stop the run: the headless driver writing a capture
// without a script. The player then plays a lone file once.
bool PcUnattended();

// ---- Video ---------------------------------------------------------------

// BIOS mode set (13h, 0Dh or 3): clears display memory, puts the adapter's
// default colours in the DAC, shows the mode. Also a repeated set.
void PcSetVideoMode(uint8_t mode);
uint8_t PcVideoMode();

// The 65536-byte window at A000h; callers wrap their 16-bit offsets.
uint8_t* PcDisplayMemory();

// Loads all 256 DAC registers (768 bytes, red, green, blue, register 0 first);
// only the low 6 bits of each value count. Shown at once.
void PcLoadDac(const uint8_t* table);
// The DAC as it is (768 six-bit values).
const uint8_t* PcDac();

// ---- Timer ---------------------------------------------------------------

// Channel 0 in rate-generator mode counting from 65536 (port 43h <- 34h,
// 40h <- 0, 0). Nothing to do on a host but it is logged by the headless
// driver for tests.
void PcProgramTimer();

// The time value: BIOS ticks since the start (low 24 bits) x 256 plus the
// 256ths of the current tick, from a monotonic clock (or the virtual clock).
uint32_t PcReadTimer();

// The frame wait: returns the first time value read that is greater than
// deadline (compared with the 32-bit wrap taken into account). Sleeps until
// just before the deadline instead of spinning. The picture is presented
// (and in the headless driver captured) when the wait begins.
uint32_t PcWaitFrame(uint32_t deadline);

// A frame wait that a pause holds: it begins (presented, captured and counted
// as PcWaitFrame would) before the pause ends. It ends with PcWaitFrameBegun,
// the wait without a second beginning, or not at all (a single step).
void PcFrameWaitBegins();
uint32_t PcWaitFrameBegun(uint32_t deadline);

// A pause of ms milliseconds (fades); presents the picture first.
void PcDelay(unsigned ms);

// ---- Keyboard --------------------------------------------------------------

// DOS input status: true when a key code can be read without waiting.
bool PcKeyWaiting();
// DOS character input without echo: waits for the next code. Keys without a
// character give 0 and then their scan code (F1 = 3Bh ... F10 = 44h).
uint8_t PcReadKey();

// ---- Mouse (INT 33h) ---------------------------------------------------------

// Function 0: reset; FFFFh when a driver is present, else 0.
uint16_t PcMouseReset();
// Function 2: hide the pointer.
void PcMouseHide();
// Functions 7 and 8: horizontal and vertical ranges of the virtual plane.
void PcMouseSetRangeX(uint16_t low, uint16_t high);
void PcMouseSetRangeY(uint16_t low, uint16_t high);
// Function 4: put the pointer at x, y.
void PcMouseSetPosition(uint16_t x, uint16_t y);
// Function 3: the button bits (0 left, 1 right, 2 middle) and the position on
// the 640 x 200 plane.
uint16_t PcMouseRead(uint16_t& x, uint16_t& y);

// ---- What the player is doing -------------------------------------------------

// The file being played (a name without folders, empty before the first),
// the frame rate and whether a pause holds, for a driver that shows them
// (the SDL window's title). Called when one of them changes.
void PcShowStatus(const char* file, int rate, bool paused);

// ---- Hooks for the player's decoders ----------------------------------------

// Called when a decoder call returns: the headless driver captures the last
// picture there (an IFF animation draws its last delta after its last wait).
void PcDecoderReturned();
