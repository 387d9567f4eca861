// The bit-plane bitmap that receives an ILBM picture.
#pragma once

#include <cstdint>

struct PlaneBitmap {
    uint16_t bytesPerRow = 0; // bytes in one row of one plane; always even
    uint16_t rows = 0;
    uint8_t depth = 0;
    uint8_t* planes[8] = {}; // plane p's buffer, or null: decoded and thrown away
};
