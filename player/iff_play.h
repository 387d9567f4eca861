// IFF ANIM playback.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "player/iff_reader.h"
#include "player/plane_bitmap.h"

// 0 when the work buffer cannot be had, else 1 (a damaged file still counts
// as played).
int16_t PlayIffFile(DosFile* file, int16_t loops, int fades);

// Back to the start-of-program state (no picture header kept from an
// earlier animation). The caller has ended every PlayIffFile call.
void IffPlayerReset();

// The onForm handler of the player: an ILBM FORM is one picture or frame,
// any other FORM (the ANIM container) or nested LIST walks its members.
int32_t IffFormHandler(IffGroup* group);

// Applies an operation-5 DLTA (its data and length) to the planes of the
// bitmap that have a buffer (entries 0 to 5 of its table); any other
// operation changes nothing.
void ApplyDelta(uint8_t operation, const uint8_t* data, int32_t length, PlaneBitmap* bitmap);
// One plane's column data from source up to end into plane (a 65536-byte
// window; 16-bit positions wrap). Decoding stops where the data ends.
void DecodeOp5Plane(const uint8_t* source, const uint8_t* end, uint8_t* plane,
                    uint16_t bytesPerRow);
