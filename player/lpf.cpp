// The LPF large-page animation decoder: header, palette, the passes over the
// large pages and the run/skip/dump picture codes.
#include "player/lpf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"

namespace {

constexpr uint32_t kFirstPageOffset = 2816; // 0xB00: large page 0
constexpr uint32_t kPageBytes = 65536;
constexpr uint32_t kPaletteOffset = 256;
constexpr uint32_t kKeptSizes = 256; // records per page in the files of the paint programs

uint16_t ReadWord(DosFile* file) {
    uint16_t low = ReadByte(file);
    return uint16_t(low | (ReadByte(file) << 8));
}

uint16_t ReadWordAt(DosFile* file, uint32_t offset) {
    DosSeek(file, long(offset), DOS_SEEK_SET);
    return ReadWord(file);
}

// Real files often store their large pages out of record order, and the
// frames must still come in sequence: the pages are visited by the first
// record number in each page's header (ties keep the file order, so a file
// whose headers say nothing plays in file order). Each entry is the record
// number in the high half and the page in the low half, sorted.
uint32_t* PageVisitOrder(DosFile* file, uint16_t pages) {
    if (pages == 0) return nullptr;
    uint32_t* order = static_cast<uint32_t*>(AllocBlock(uint32_t(pages) * 4));
    if (order == nullptr) return nullptr;
    for (uint32_t p = 0; p < pages; p++)
        order[p] = uint32_t(ReadWordAt(file, kFirstPageOffset + kPageBytes * p)) << 16 | p;
    std::sort(order, order + pages);
    return order;
}

// Copies count bytes into the 16-bit display window from pos, wrapping.
void PutBytes(uint8_t* display, uint16_t& pos, const uint8_t* bytes, uint32_t count) {
    while (count > 0) {
        uint32_t piece = std::min<uint32_t>(count, kPcDisplayBytes - pos);
        std::memcpy(display + pos, bytes, piece);
        pos = uint16_t(pos + piece);
        bytes += piece;
        count -= piece;
    }
}

// Most runs are short: they are stored 16 bytes at a time (the last store
// overlapping the one before) rather than through a call of memset.
inline void FillBytes(uint8_t* display, uint16_t& pos, uint8_t value, uint32_t count) {
    if (count >= 16 && count <= 256 && pos + count <= kPcDisplayBytes) {
        uint8_t pattern[16];
        std::memset(pattern, value, 16);
        uint8_t* out = display + pos;
        for (uint32_t i = 0; i + 16 < count; i += 16)
            std::memcpy(out + i, pattern, 16);
        std::memcpy(out + count - 16, pattern, 16);
        pos = uint16_t(pos + count);
        return;
    }
    if (count < 16 && pos + count <= kPcDisplayBytes) {
        uint8_t* out = display + pos;
        if (count >= 8) {
            uint64_t pattern = value * 0x0101010101010101ull;
            std::memcpy(out, &pattern, 8);
            std::memcpy(out + count - 8, &pattern, 8);
        } else {
            for (uint32_t i = 0; i < count; i++)
                out[i] = value;
        }
        pos = uint16_t(pos + count);
        return;
    }
    while (count > 0) {
        uint32_t piece = std::min<uint32_t>(count, kPcDisplayBytes - pos);
        std::memset(display + pos, value, piece);
        pos = uint16_t(pos + piece);
        count -= piece;
    }
}

} // namespace

uint8_t ReadByte(DosFile* file) {
    uint8_t b = 0; // a read past the end of the file gives 0
    DosRead(file, &b, 1);
    return b;
}

uint32_t ReadLongBE(DosFile* file) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value = (value << 8) | ReadByte(file);
    return value;
}

int ReadLpfPalette(DosFile* file) {
    DosSeek(file, long(kPaletteOffset), DOS_SEEK_SET);
    for (int i = 0; i < 256; i++) {
        uint8_t blue = ReadByte(file);
        uint8_t green = ReadByte(file);
        uint8_t red = ReadByte(file);
        ReadByte(file); // pad
        ScreenPalette[3 * i] = uint8_t(red / 4);
        ScreenPalette[3 * i + 1] = uint8_t(green / 4);
        ScreenPalette[3 * i + 2] = uint8_t(blue / 4);
    }
    return 1;
}

int DecodeLpfRecord(const uint8_t* codes, uint8_t* display, uint16_t width, uint16_t height) {
    // Well-formed codes end with their end code; nothing bounds them here.
    return DecodeLpfRecordBounded(codes, UINT32_MAX, display, width, height);
}

int DecodeLpfRecordBounded(const uint8_t* codes, uint32_t count, uint8_t* display, uint16_t width,
                           uint16_t height) {
    // A width of 0 would end every row before any code is read: nothing to draw.
    if (width == 0) return 1;
    uint16_t stride = uint16_t(320 - width);
    int16_t topRows = int16_t(int16_t(200 - height) / 2);
    uint16_t pos = uint16_t(topRows * 320 + uint16_t(320 - width) / 2);
    uint32_t at = 0;
    // Each code checks that its bytes are all there; a record cut short ends
    // like one that met its end code.
    auto has = [&](uint32_t bytes) { return count - at >= bytes; };
    for (;;) {
        uint16_t x = 0;
        while (x < width) {
            if (!has(1)) return 1;
            uint8_t b = codes[at++];
            if (b == 0) {
                if (!has(2)) return 1;
                uint8_t c = codes[at];
                FillBytes(display, pos, codes[at + 1], c);
                at += 2;
                x = uint16_t(x + c);
            } else if (b < 128) {
                if (!has(b)) return 1;
                PutBytes(display, pos, codes + at, b);
                at += b;
                x = uint16_t(x + b);
            } else if (b > 128) {
                pos = uint16_t(pos + (b - 128));
                x = uint16_t(x + (b - 128));
            } else {
                if (!has(2)) return 1;
                uint16_t w = uint16_t(codes[at] | (codes[at + 1] << 8));
                at += 2;
                if (w == 0) {
                    pos = uint16_t(pos + stride);
                    return 1;
                }
                uint16_t n;
                if (w < 0x8000) {
                    n = w;
                    pos = uint16_t(pos + n);
                } else if (w < 0xC000) {
                    n = uint16_t(w - 0x8000);
                    if (!has(n)) return 1;
                    PutBytes(display, pos, codes + at, n);
                    at += n;
                } else {
                    n = uint16_t(w - 0xC000);
                    if (!has(1)) return 1;
                    FillBytes(display, pos, codes[at], n);
                    at += 1;
                }
                x = uint16_t(x + n);
            }
        }
        // The excess of a code that passed the row end is not carried.
        pos = uint16_t(pos + stride);
    }
}

int16_t PlayLpfFile(DosFile* file, int16_t loops, int fades) {
    bool running = true;
    bool firstPicturePending = true;
    bool loopUntilStopped = loops == 0;

    SetVideoMode(0x13);

    DosSeek(file, 0, DOS_SEEK_SET);
    if (ReadLongBE(file) != 0x4C504620) { // "LPF "
        PcDecoderReturned();
        return 0;
    }
    ReadWord(file); // offset 4: not used
    uint16_t pages = ReadWord(file);
    uint16_t records = ReadWord(file);
    if (records == 1 && loops == 1) loops = 30;
    DosSeek(file, 16, DOS_SEEK_SET);
    if (ReadLongBE(file) != 0x414E494D) { // "ANIM"
        PcDecoderReturned();
        return 0;
    }
    uint16_t width = ReadWord(file);
    uint16_t height = ReadWord(file);

    ReadLpfPalette(file);
    if (!fades) LoadPalette();
    ResetFrameClock();

    // Without room for the visit order the pages play in file order.
    uint32_t* order = PageVisitOrder(file, pages);
    uint8_t keptSizes[2 * kKeptSizes];

    for (;;) {
        int16_t tested = loops;
        loops = int16_t(uint16_t(loops) - 1);
        if (!((tested != 0 || loopUntilStopped) && running)) break;
        // A file without records (one cut short before its first page)
        // would pass over nothing for ever, with no poll to stop it.
        bool metRecord = false;
        for (uint32_t visit = 0; visit < pages && running; visit++) {
            uint32_t p = order ? (order[visit] & 0xFFFF) : visit;
            uint32_t pageStart = kFirstPageOffset + kPageBytes * p;
            uint16_t n = ReadWordAt(file, pageStart + 2);
            uint32_t recordOffset = kPageBytes * p + 2 * uint32_t(n);
            // The size table of a page of usual length is read in one go, and
            // a record read straight after the one before needs no seek (each
            // read ends 4 bytes into the next record, where its read begins).
            bool sizesKept = n <= kKeptSizes;
            if (sizesKept) {
                DosSeek(file, long(pageStart + 8), DOS_SEEK_SET);
                size_t got = DosRead(file, keptSizes, 2 * size_t(n));
                std::memset(keptSizes + got, 0, sizeof keptSizes - got);
            }
            bool positionKnown = false;
            uint32_t position = 0;
            for (uint32_t j = 0; j < n && running; j++) {
                metRecord = true;
                if (PollInput() != 0) running = false;
                uint16_t size = sizesKept ? uint16_t(keptSizes[2 * j] | keptSizes[2 * j + 1] << 8)
                                          : ReadWordAt(file, pageStart + 8 + 2 * j);
                uint32_t readFrom = recordOffset + kFirstPageOffset + 12;
                if (!sizesKept) positionKnown = false; // the size read moved it
                if (!positionKnown || position != readFrom)
                    positionKnown = DosSeek(file, long(readFrom), DOS_SEEK_SET) == 0;
                position = readFrom;
                recordOffset += size;
                if (size != 0) {
                    if (visit == 0 && j == 0 && !firstPicturePending && SavedFrame != nullptr) {
                        std::memcpy(DisplayMemory(), SavedFrame, kSavedFrameBytes);
                    } else {
                        uint8_t* buffer = static_cast<uint8_t*>(AllocBlock(size));
                        if (buffer == nullptr) {
                            running = false;
                            RestoreTextMode();
                            std::fputs("Can't allocate head.\n", stdout);
                            std::fflush(stdout);
                            break;
                        }
                        size_t got = DosRead(file, buffer, size);
                        if (got < size) std::memset(buffer + got, 0, size - got);
                        positionKnown = positionKnown && got == size;
                        position = readFrom + size;
                        DecodeLpfRecordBounded(buffer, size, DisplayMemory(), width, height);
                        FreeBlock(buffer);
                        if (firstPicturePending) {
                            firstPicturePending = false;
                            if (SavedFrame != nullptr)
                                std::memcpy(SavedFrame, DisplayMemory(), kSavedFrameBytes);
                            if (fades) {
                                FadeIn();
                                ResetFrameClock();
                            }
                        }
                    }
                }
                WaitNextFrame();
            }
        }
        if (!metRecord) break;
    }

    if (order != nullptr) FreeBlock(order);
    if (fades) FadeOut();
    PcDecoderReturned();
    return 1;
}
