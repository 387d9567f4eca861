// The LPF large-page animation decoder: header, palette, the passes over the
// large pages and the run/skip/dump picture codes.
#include "player/lpf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/own_rate.h"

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
        Display.ScreenPalette[3 * i] = uint8_t(red / 4);
        Display.ScreenPalette[3 * i + 1] = uint8_t(green / 4);
        Display.ScreenPalette[3 * i + 2] = uint8_t(blue / 4);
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

namespace {

// One call of PlayLpfFile.
struct LpfPlayback {
    DosFile* file = nullptr;
    int fades = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool running = true;
    bool firstPicturePending = true;
    // Where the file stands after the last read, so that a record read
    // straight after the one before needs no seek (each read ends 4 bytes
    // into the next record, where its read begins).
    bool positionKnown = false;
    uint32_t position = 0;
};

// One large page as its header gives it.
struct LpfPage {
    uint32_t start = 0;        // file offset of the page
    uint16_t records = 0;      // n
    uint32_t recordOffset = 0; // the running record offset of the next record
    bool first = false;        // the page of record 0 (the first visited)
    bool sizesKept = false;    // the size table was read in one go
    uint8_t sizes[2 * kKeptSizes] = {};
};

// The page's header: its record count and, for a page of usual length, its
// size table. False for a count whose size table alone cannot fit in the
// page's 64 KiB: the page is damaged and the file ends before it.
bool ReadLpfPage(LpfPlayback& play, uint32_t p, LpfPage& page) {
    page.start = kFirstPageOffset + kPageBytes * p;
    page.records = ReadWordAt(play.file, page.start + 2);
    if (8 + 2 * uint32_t(page.records) > kPageBytes) return false;
    page.recordOffset = kPageBytes * p + 2 * uint32_t(page.records);
    page.sizesKept = page.records <= kKeptSizes;
    if (page.sizesKept) {
        DosSeek(play.file, long(page.start + 8), DOS_SEEK_SET);
        size_t got = DosRead(play.file, page.sizes, 2 * size_t(page.records));
        std::memset(page.sizes + got, 0, sizeof page.sizes - got);
    }
    play.positionKnown = false;
    return true;
}

// Draws a record's picture codes of size bytes from the current position.
// False when no buffer can be had for them.
bool DrawLpfRecord(LpfPlayback& play, uint16_t size) {
    uint8_t* buffer = static_cast<uint8_t*>(AllocBlock(size));
    if (buffer == nullptr) return false;
    size_t got = DosRead(play.file, buffer, size);
    if (got < size) std::memset(buffer + got, 0, size - got);
    play.positionKnown = play.positionKnown && got == size;
    play.position += size;
    DecodeLpfRecordBounded(buffer, size, DisplayMemory(), play.width, play.height);
    FreeBlock(buffer);
    return true;
}

// Record j of the page: poll, read, draw (or copy the saved first picture)
// and pace. False when the animation ends at once, without pacing (no
// memory for the record).
bool PlayLpfRecord(LpfPlayback& play, LpfPage& page, uint32_t j) {
    if (PollInput() != 0) play.running = false;
    uint16_t size = page.sizesKept ? uint16_t(page.sizes[2 * j] | page.sizes[2 * j + 1] << 8)
                                   : ReadWordAt(play.file, page.start + 8 + 2 * j);
    uint32_t readFrom = page.recordOffset + kFirstPageOffset + 12;
    if (!page.sizesKept) play.positionKnown = false; // the size read moved it
    if (!play.positionKnown || play.position != readFrom)
        play.positionKnown = DosSeek(play.file, long(readFrom), DOS_SEEK_SET) == 0;
    play.position = readFrom;
    page.recordOffset += size;
    if (size != 0) {
        uint8_t* saved = Display.SavedFrame;
        if (page.first && j == 0 && !play.firstPicturePending && saved != nullptr) {
            std::memcpy(DisplayMemory(), saved, kSavedFrameBytes);
        } else {
            if (!DrawLpfRecord(play, size)) {
                play.running = false;
                RestoreTextMode();
                std::fputs("Can't allocate head.\n", stdout);
                std::fflush(stdout);
                return false;
            }
            if (play.firstPicturePending) {
                play.firstPicturePending = false;
                if (saved != nullptr) std::memcpy(saved, DisplayMemory(), kSavedFrameBytes);
                if (play.fades) {
                    FadeIn();
                    ResetFrameClock();
                }
            }
        }
    }
    CountFrameShown();
    WaitNextFrame();
    return true;
}

} // namespace

int16_t PlayLpfFile(DosFile* file, int16_t loops, int fades) {
    LpfPlayback play;
    play.file = file;
    play.fades = fades;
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
    play.width = ReadWord(file);
    play.height = ReadWord(file);

    // -a: the rate the file was made for.
    if (KinovueOwnRate()) {
        int16_t ownRate = LpfHeaderRate(file);
        if (ownRate > 0) SetFrameRate(ownRate);
    }
    ReadLpfPalette(file);
    if (!fades) LoadPalette();
    ResetFrameClock();

    // Without room for the visit order the pages play in file order.
    uint32_t* order = PageVisitOrder(file, pages);
    LpfPage page;

    for (;;) {
        int16_t tested = loops;
        loops = int16_t(uint16_t(loops) - 1);
        if (!((tested != 0 || loopUntilStopped) && play.running)) break;
        // A file without records (one cut short before its first page)
        // would pass over nothing for ever, with no poll to stop it.
        bool metRecord = false;
        for (uint32_t visit = 0; visit < pages && play.running; visit++) {
            uint32_t p = order ? (order[visit] & 0xFFFF) : visit;
            if (!ReadLpfPage(play, p, page)) {
                pages = uint16_t(visit); // a damaged page ends the file
                break;
            }
            page.first = visit == 0;
            for (uint32_t j = 0; j < page.records && play.running; j++) {
                metRecord = true;
                if (!PlayLpfRecord(play, page, j)) break;
            }
        }
        if (!metRecord) break;
    }

    if (order != nullptr) FreeBlock(order);
    if (fades) FadeOut();
    PcDecoderReturned();
    return 1;
}
