// IdleReel's icon pictures, 32 x 32 pixels of 0xAARRGGBB, rows top down.
#pragma once

#include <cstdint>

// "IdleReel": the program's icon (its windows, the tray).
extern const uint32_t kIdleReelPixels[32 * 32];
// "ICON_1": the picture of the About box.
extern const uint32_t kAboutPixels[32 * 32];
