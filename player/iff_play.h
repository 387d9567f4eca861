// IFF ANIM playback.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

// 0 when the work buffer cannot be had, else 1 (a damaged file still counts
// as played).
int16_t PlayIffFile(DosFile* file, int16_t loops, int fades);
