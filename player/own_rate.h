// Two ways of playing beyond the original's: each file at its own rate (-a)
// and IFF pictures in their colours (-v). Both are off unless asked for.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

// -a: an LPF file plays at the rate in its header, an IFF animation at the
// timing of each frame's ANHD, unless a list line or -f set a rate.
void KinovueSetOwnRate(bool on);
bool KinovueOwnRate();

// Both off again (the player's reset).
void KinovueBeyondReset();

// -v or KINOVUE_IFF=colour: IFF files in mode 13h with their CMAP, every plane.
void KinovueSetColourIff(bool on);
bool KinovueColourIff();

// The frames per second of an LPF header (the word at offset 68), or 0 when
// the header has none that can be used (0, or above 1000). Leaves the file
// position where it was.
int16_t LpfHeaderRate(DosFile* file);

// Timer units of a frame of jiffies sixtieths of a second (at least 1).
uint32_t JiffyPeriod(uint32_t jiffies);
