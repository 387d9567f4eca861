// ILBM pictures: the bitmap that receives them and the BODY reader. The
// body is read in blocks into the caller's work buffer and every row is
// decoded from memory.
#include "player/ilbm.h"

#include <cstring>

#include "player/display.h"

void SwapBmhd(Bmhd* bmhd) {
    SwapWord(&bmhd->width);
    SwapWord(&bmhd->height);
    SwapWord(&bmhd->x);
    SwapWord(&bmhd->y);
    SwapWord(&bmhd->transparentColour);
    SwapWord(&bmhd->pageWidth);
    SwapWord(&bmhd->pageHeight);
}

uint16_t PlaneRowBytes(int16_t width) {
    int16_t sum = int16_t(width + 15);
    return uint16_t((sum >> 4) * 2);
}

void InitPlaneBitmap(PlaneBitmap* bitmap, int16_t width, uint16_t height, uint8_t depth) {
    bitmap->bytesPerRow = PlaneRowBytes(width);
    bitmap->rows = height;
    bitmap->depth = depth;
    bitmap->planes[0] = nullptr;
}

void ClearPlaneSlots(PlaneBitmap* bitmap) {
    for (int p = 0; p < bitmap->depth && p < 8; p++)
        bitmap->planes[p] = nullptr;
}

// Stores count bytes at window[*position...], wrapping at 16 bits.
static void PutBytes(uint8_t* window, uint16_t* position, const uint8_t* from, uint32_t count) {
    uint32_t start = *position;
    if (start + count <= kPlaneWindowBytes) {
        std::memcpy(window + start, from, count);
    } else {
        uint32_t first = kPlaneWindowBytes - start;
        std::memcpy(window + start, from, first);
        std::memcpy(window, from + first, count - first);
    }
    *position = uint16_t(start + count);
}

static void FillBytes(uint8_t* window, uint16_t* position, uint8_t value, uint32_t count) {
    uint32_t start = *position;
    if (start + count <= kPlaneWindowBytes) {
        std::memset(window + start, value, count);
    } else {
        uint32_t first = kPlaneWindowBytes - start;
        std::memset(window + start, value, first);
        std::memset(window, value, count - first);
    }
    *position = uint16_t(start + count);
}

int UnpackByteRun1Row(const uint8_t** source, uint8_t* window, uint16_t* destination,
                      int16_t srcBytes, int16_t dstBytes) {
    const uint8_t* from = *source;
    int failed = 0;
    while (dstBytes > 0) {
        if (srcBytes < 1) {
            failed = 1;
            break;
        }
        int8_t c = int8_t(*from++);
        srcBytes--;
        if (c >= 0) {
            int16_t n = int16_t(c + 1);
            if (srcBytes < n || dstBytes < n) {
                failed = 1;
                break;
            }
            PutBytes(window, destination, from, uint32_t(n));
            from += n;
            srcBytes = int16_t(srcBytes - n);
            dstBytes = int16_t(dstBytes - n);
        } else if (c != -128) {
            int16_t n = int16_t(1 - c);
            if (srcBytes < 1 || dstBytes < n) {
                failed = 1;
                break;
            }
            FillBytes(window, destination, *from++, uint32_t(n));
            srcBytes--;
            dstBytes = int16_t(dstBytes - n);
        }
    }
    *source = from;
    return failed;
}

int32_t IlbmReadBody(IffGroup* group, PlaneBitmap* bitmap, const Bmhd* bmhd, uint8_t* buffer,
                     int32_t size) {
    int32_t rowBytes = PlaneRowBytes(int16_t(bmhd->width));
    int32_t maxPacked = rowBytes + ((rowBytes + 127) >> 7);
    if (bmhd->compression > 1 || bitmap->bytesPerRow != rowBytes || 2 * maxPacked > size)
        return BadRequest;

    // Where each plane's rows go next; the bitmap's own slots never change.
    uint16_t next[8] = {};
    uint32_t n = bmhd->height < bitmap->rows ? bmhd->height : bitmap->rows;

    uint8_t* scratch = buffer;
    uint8_t* area = buffer + rowBytes;
    int32_t areaSize = size - rowBytes;
    int32_t start = 0; // first unread byte of the area
    int32_t end = 0;   // where the area's data ends

    for (uint32_t row = 0; row < n; row++) {
        for (int p = 0; p < bmhd->planeCount; p++) {
            bool hasBuffer = p < bitmap->depth && p < 8 && bitmap->planes[p] != nullptr;
            uint8_t* window = hasBuffer ? bitmap->planes[p] : scratch;
            uint16_t destination = hasBuffer ? next[p] : 0;

            if (end - start < maxPacked) {
                int32_t unread = end - start;
                std::memmove(area, area + start, size_t(unread));
                start = 0;
                end = unread;
                int32_t want = areaSize - unread;
                int32_t left = group->chunkSize - group->chunkRead;
                if (want > left) want = left;
                int32_t r = IffReadChunk(group, area + end, want);
                if (r != Ok) return r;
                end += want;
            }

            if (bmhd->compression == 0) {
                if (end - start < rowBytes) return FormError;
                PutBytes(window, &destination, area + start, uint32_t(rowBytes));
                start += rowBytes;
            } else {
                const uint8_t* from = area + start;
                if (UnpackByteRun1Row(&from, window, &destination, int16_t(end - start),
                                      int16_t(rowBytes)))
                    return FormError;
                start = int32_t(from - area);
            }
            if (hasBuffer) next[p] = uint16_t(next[p] + rowBytes);
        }
    }
    return Ok;
}
