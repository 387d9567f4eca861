// The picture side of ILBM: the BMHD header record, the bit-plane bitmap and
// the reader of the BODY chunk with its ByteRun1 decompression.
#pragma once

#include <cstdint>

#include "player/iff_reader.h"
#include "player/plane_bitmap.h"

constexpr int32_t kIdIlbm = IffId("ILBM");
constexpr int32_t kIdBmhd = IffId("BMHD");
constexpr int32_t kIdBody = IffId("BODY");

// The BMHD record as stored: 20 bytes, 16-bit fields big-endian in the file
// (the reader swaps them after reading).
struct Bmhd {
    uint16_t width;
    uint16_t height;
    int16_t x;
    int16_t y;
    uint8_t planeCount;
    uint8_t masking;     // not consulted: rows hold planeCount plane rows and nothing else
    uint8_t compression; // 0 none, 1 ByteRun1
    uint8_t pad;
    uint16_t transparentColour;
    uint8_t xAspect;
    uint8_t yAspect;
    int16_t pageWidth;
    int16_t pageHeight;
};
static_assert(sizeof(Bmhd) == 20, "BMHD is read as stored");

// Swaps the 16-bit fields of a BMHD between file and host order.
void SwapBmhd(Bmhd* bmhd);

// Plane buffers are 65536-byte windows, as display memory is: row r of a
// plane starts at offset r x bytesPerRow, and offsets wrap at 16 bits.
constexpr uint32_t kPlaneWindowBytes = 65536;

// Bytes of one plane row: the width in whole 16-pixel words, in bytes, from
// the signed 16-bit sum width + 15 shifted arithmetically (320 gives 40).
uint16_t PlaneRowBytes(int16_t width);

// bytesPerRow from the width, rows, depth; slot 0 emptied, the others kept.
void InitPlaneBitmap(PlaneBitmap* bitmap, int16_t width, uint16_t height, uint8_t depth);
// Empties the slots 0 to depth - 1 (at most 8); no buffer is released.
void ClearPlaneSlots(PlaneBitmap* bitmap);

// Decodes the BODY that is the group's current chunk (nothing of it read yet)
// into the bitmap, min(height, rows) rows of planeCount plane rows each, in a
// work buffer of size bytes (the first row's worth is the scratch row for
// planes without a buffer, the rest holds chunk data read ahead). Answers Ok;
// BadRequest for compression above 1, a row length other than the bitmap's,
// or a row too wide for the buffer (2 x the worst packed row above size);
// FormError for data that runs out or does not decode; a failed read's status.
int32_t IlbmReadBody(IffGroup* group, PlaneBitmap* bitmap, const Bmhd* bmhd, uint8_t* buffer,
                     int32_t size);

// Unpacks one ByteRun1 row of dstBytes bytes from source (srcBytes available)
// to window[destination...] (16-bit offsets, wrapping). Both positions are
// advanced to where decoding stopped. Answers 0 on success, 1 when the source
// runs out or a run would pass the end of the row.
int UnpackByteRun1Row(const uint8_t** source, uint8_t* window, uint16_t* destination,
                      int16_t srcBytes, int16_t dstBytes);
