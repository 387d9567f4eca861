#include "tools/lpf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace {

// Long pieces stay below 4000h, the largest count of the long literal and
// run; a long skip of exactly 4000h is taken wrongly by some readers.
constexpr uint32_t kLongPiece = 0x3FFF;
constexpr uint32_t kPageBytes = 65536;
constexpr uint32_t kFirstPage = 2816;

void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void PutLong(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    PutWord(out, at, value & 0xFFFF);
    PutWord(out, at + 2, value >> 16);
}

// One stretch of pixels that the decoder walks without a row end in between.
// `last`: nothing after this stretch changes, so a trailing skip is left to
// the end code.
void EncodeStretch(const uint8_t* previous, const uint8_t* next, uint32_t length, bool full,
                   bool last, LpfCodes& codes) {
    uint32_t i = 0;
    while (i < length) {
        if (!full && next[i] == previous[i]) {
            uint32_t j = i;
            while (j < length && next[j] == previous[j])
                j++;
            if (j == length && last) return;
            codes.Skip(j - i);
            i = j;
            continue;
        }
        uint32_t j = i + 1;
        while (j < length && next[j] == next[i])
            j++;
        if (j - i >= 3) {
            codes.Run(j - i, next[i]);
            i = j;
            continue;
        }
        uint32_t k = i;
        while (k < length) {
            if (!full && k + 1 < length && next[k] == previous[k] && next[k + 1] == previous[k + 1])
                break;
            if (k + 2 < length && next[k] == next[k + 1] && next[k] == next[k + 2]) break;
            k++;
        }
        codes.Literal(next + i, k - i);
        i = k;
    }
}

} // namespace

void LpfCodes::ShortRun(uint8_t count, uint8_t value) {
    bytes.insert(bytes.end(), {0, count, value});
}

void LpfCodes::ShortLiteral(const uint8_t* pixels, uint8_t count) {
    bytes.push_back(count);
    bytes.insert(bytes.end(), pixels, pixels + count);
}

void LpfCodes::ShortSkip(uint8_t count) { bytes.push_back(uint8_t(0x80 + count)); }

void LpfCodes::Word(uint16_t word) {
    bytes.insert(bytes.end(), {0x80, uint8_t(word), uint8_t(word >> 8)});
}

void LpfCodes::LongSkip(uint16_t word) { Word(word); }

void LpfCodes::LongLiteral(const uint8_t* pixels, uint16_t count) {
    Word(uint16_t(0x8000 + count));
    bytes.insert(bytes.end(), pixels, pixels + count);
}

void LpfCodes::LongRun(uint16_t count, uint8_t value) {
    Word(uint16_t(0xC000 + count));
    bytes.push_back(value);
}

void LpfCodes::End() { Word(0); }

void LpfCodes::Run(uint32_t count, uint8_t value) {
    while (count > 0) {
        if (count <= 255) {
            ShortRun(uint8_t(count), value);
            return;
        }
        uint32_t piece = std::min(count, kLongPiece);
        LongRun(uint16_t(piece), value);
        count -= piece;
    }
}

void LpfCodes::Literal(const uint8_t* pixels, uint32_t count) {
    while (count > 0) {
        if (count <= 127) {
            ShortLiteral(pixels, uint8_t(count));
            return;
        }
        uint32_t piece = std::min(count, kLongPiece);
        LongLiteral(pixels, uint16_t(piece));
        pixels += piece;
        count -= piece;
    }
}

void LpfCodes::Skip(uint32_t count) {
    while (count > 0) {
        if (count <= 127) {
            ShortSkip(uint8_t(count));
            return;
        }
        uint32_t piece = std::min(count, kLongPiece);
        LongSkip(uint16_t(piece));
        count -= piece;
    }
}

LpfCodes LpfEncodeDelta(const uint8_t* previous, const uint8_t* next, uint16_t width,
                        uint16_t height, bool full) {
    LpfCodes codes;
    if (width == 320) {
        EncodeStretch(previous, next, uint32_t(width) * height, full, true, codes);
    } else if (width > 0) {
        // Rows after the last changed one are left to the end code.
        int lastRow = height - 1;
        if (!full) {
            while (lastRow >= 0 && std::memcmp(previous + size_t(lastRow) * width,
                                               next + size_t(lastRow) * width, width) == 0)
                lastRow--;
        }
        for (int row = 0; row <= lastRow; row++) {
            size_t at = size_t(row) * width;
            EncodeStretch(previous + at, next + at, width, full, row == lastRow, codes);
        }
    }
    codes.End();
    return codes;
}

namespace {

struct Page {
    uint16_t firstRecord = 0;
    uint16_t count = 0;
    uint32_t used = 0; // bytes of the records
};

std::vector<Page> PackPages(const LpfAnimation& anim) {
    std::vector<Page> pages;
    Page page;
    bool open = false;
    for (size_t r = 0; r < anim.records.size(); r++) {
        uint32_t size = anim.records[r].empty() ? 0 : uint32_t(anim.records[r].size()) + 4;
        bool fits = open && page.count < anim.maxRecordsPerPage &&
                    8 + 2 * (page.count + 1u) + page.used + size <= kPageBytes;
        if (open && !fits) {
            pages.push_back(page);
            open = false;
        }
        if (!open) {
            page = Page{};
            page.firstRecord = uint16_t(r);
            open = true;
        }
        page.count++;
        page.used += size;
    }
    if (open) pages.push_back(page);
    return pages;
}

} // namespace

uint16_t LpfPageCount(const LpfAnimation& anim) { return uint16_t(PackPages(anim).size()); }

std::vector<uint8_t> LpfBuildFile(const LpfAnimation& anim) {
    std::vector<Page> pages = PackPages(anim);
    std::vector<uint16_t> order = anim.pageOrder;
    if (order.size() != pages.size()) {
        order.resize(pages.size());
        for (size_t s = 0; s < order.size(); s++)
            order[s] = uint16_t(s);
    }
    std::vector<uint8_t> out(kFirstPage, 0);
    std::memcpy(&out[0], "LPF ", 4);
    PutWord(out, 4, 256);
    PutWord(out, 6, uint32_t(pages.size()));
    PutLong(out, 8, uint32_t(anim.records.size()));
    PutWord(out, 12, 256);
    PutWord(out, 14, 1280);
    std::memcpy(&out[16], "ANIM", 4);
    PutWord(out, 20, anim.width);
    PutWord(out, 22, anim.height);
    out[26] = anim.loopBack ? 1 : 0;
    out[27] = anim.loopBack ? 1 : 0;
    out[29] = 1; // run/skip/dump
    out[31] = 1; // 320 x 200 x 256
    PutLong(out, 64, uint32_t(anim.records.size()));
    PutWord(out, 68, anim.framesPerSecond);
    for (int i = 0; i < 256; i++) {
        out[256 + 4 * i] = anim.palette[3 * i + 2];
        out[256 + 4 * i + 1] = anim.palette[3 * i + 1];
        out[256 + 4 * i + 2] = anim.palette[3 * i];
    }
    for (size_t s = 0; s < order.size(); s++) {
        const Page& page = pages[order[s]];
        if (s < 256) {
            PutWord(out, 1280 + 6 * s, page.firstRecord);
            PutWord(out, 1280 + 6 * s + 2, page.count);
            PutWord(out, 1280 + 6 * s + 4, page.used);
        }
        size_t start = kFirstPage + kPageBytes * s;
        // Every page but the last one in the file fills its 64 KiB.
        out.resize(start + 8 + 2 * page.count, 0);
        PutWord(out, start, page.firstRecord);
        PutWord(out, start + 2, page.count);
        PutWord(out, start + 4, page.used);
        for (uint16_t j = 0; j < page.count; j++) {
            const std::vector<uint8_t>& codes = anim.records[page.firstRecord + j];
            uint32_t size = codes.empty() ? 0 : uint32_t(codes.size()) + 4;
            PutWord(out, start + 8 + 2 * j, size);
            if (size == 0) continue;
            out.insert(out.end(), {'B', 0, 1, 0});
            out.insert(out.end(), codes.begin(), codes.end());
        }
        if (s + 1 < order.size()) out.resize(start + kPageBytes, 0);
    }
    return out;
}

LpfAnimation LpfAnimationFromFrames(const std::vector<std::vector<uint8_t>>& frames,
                                    const LpfFramesOptions& options) {
    LpfAnimation anim;
    anim.width = options.width;
    anim.height = options.height;
    anim.palette = options.palette;
    anim.loopBack = options.loopBack && !frames.empty();
    anim.framesPerSecond = options.framesPerSecond;
    anim.maxRecordsPerPage = options.maxRecordsPerPage;
    std::vector<uint8_t> blank(size_t(options.width) * options.height, 0);
    for (size_t f = 0; f < frames.size(); f++) {
        const std::vector<uint8_t>& before = f == 0 ? blank : frames[f - 1];
        if (f > 0 && before == frames[f]) {
            anim.records.emplace_back();
            continue;
        }
        anim.records.push_back(
            LpfEncodeDelta(before.data(), frames[f].data(), options.width, options.height, f == 0)
                .bytes);
    }
    if (anim.loopBack) {
        if (frames.back() == frames.front())
            anim.records.emplace_back();
        else
            anim.records.push_back(LpfEncodeDelta(frames.back().data(), frames.front().data(),
                                                  options.width, options.height, false)
                                       .bytes);
    }
    if (options.reversePages) anim.pageOrder = LpfShuffledPageOrder(LpfPageCount(anim));
    return anim;
}

std::vector<uint16_t> LpfShuffledPageOrder(uint16_t pages) {
    std::vector<uint16_t> order;
    if (pages == 0) return order;
    order.push_back(uint16_t(pages - 1));
    for (uint16_t p = 0; p + 1 < pages; p++)
        order.push_back(p);
    return order;
}

std::array<uint8_t, 768> LpfRainbowPalette() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; i++) {
        double t = i / 256.0 * 2 * M_PI;
        palette[3 * i] = uint8_t(127.5 + 127.5 * std::sin(t));
        palette[3 * i + 1] = uint8_t(127.5 + 127.5 * std::sin(t + 2 * M_PI / 3));
        palette[3 * i + 2] = uint8_t(127.5 + 127.5 * std::sin(t + 4 * M_PI / 3));
    }
    return palette;
}

bool LpfMakeFrames(const std::string& pattern, uint32_t count, uint16_t width, uint16_t height,
                   std::vector<std::vector<uint8_t>>& frames) {
    frames.assign(count, std::vector<uint8_t>(size_t(width) * height, 0));
    std::mt19937 random(12345);
    for (uint32_t f = 0; f < count; f++) {
        std::vector<uint8_t>& picture = frames[f];
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                uint8_t& pixel = picture[size_t(y) * width + x];
                if (pattern == "bands") {
                    // Bands 16 pixels wide: runs and every pixel changes each frame.
                    pixel = uint8_t(((x + y + 3 * f) / 16) * 7 + f);
                } else if (pattern == "stripes") {
                    // Stripes 40 pixels wide: every pixel changes, about 5 KB a record.
                    pixel = uint8_t(((x + y + 5 * f) / 40) * 7 + f);
                } else if (pattern == "plasma") {
                    double v = std::sin(x / 23.0 + f / 7.0) + std::sin(y / 17.0 - f / 11.0) +
                               std::sin((x + y) / 31.0 + f / 5.0);
                    pixel = uint8_t(int((v + 3) * 42.5) & 0xFF);
                } else if (pattern == "noise") {
                    pixel = uint8_t(random());
                } else if (pattern == "sprite") {
                    uint32_t sx = (f * 5) % (width > 24 ? width - 24 : 1);
                    uint32_t sy = (f * 3) % (height > 24 ? height - 24 : 1);
                    bool inside = x >= sx && x < sx + 24 && y >= sy && y < sy + 24;
                    pixel = inside ? uint8_t(200 + (x - sx) % 7) : uint8_t((x / 40 + y / 25) * 9);
                } else {
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {

uint32_t GetWord(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 2 <= bytes.size() ? uint32_t(bytes[at] | bytes[at + 1] << 8) : 0;
}

} // namespace

bool LpfReadFile(const std::vector<uint8_t>& bytes, LpfAnimation& anim) {
    if (bytes.size() < kFirstPage || std::memcmp(&bytes[0], "LPF ", 4) != 0 ||
        std::memcmp(&bytes[16], "ANIM", 4) != 0)
        return false;
    anim = LpfAnimation{};
    anim.width = uint16_t(GetWord(bytes, 20));
    anim.height = uint16_t(GetWord(bytes, 22));
    anim.loopBack = bytes[26] != 0;
    anim.framesPerSecond = uint16_t(GetWord(bytes, 68));
    for (int i = 0; i < 256; i++) {
        anim.palette[3 * i] = bytes[256 + 4 * i + 2];
        anim.palette[3 * i + 1] = bytes[256 + 4 * i + 1];
        anim.palette[3 * i + 2] = bytes[256 + 4 * i];
    }
    uint32_t pages = GetWord(bytes, 6);
    uint32_t records = GetWord(bytes, 8) | GetWord(bytes, 10) << 16;
    anim.records.assign(records, {});
    for (uint32_t p = 0; p < pages; p++) {
        size_t start = kFirstPage + size_t(kPageBytes) * p;
        uint32_t first = GetWord(bytes, start);
        uint32_t count = GetWord(bytes, start + 2);
        size_t at = start + 8 + 2 * count;
        for (uint32_t j = 0; j < count; j++) {
            uint32_t size = GetWord(bytes, start + 8 + 2 * j);
            if (first + j >= records || at + size > bytes.size() || (size > 0 && size < 4))
                return false;
            if (size > 0) anim.records[first + j].assign(&bytes[at + 4], &bytes[at + size]);
            at += size;
        }
    }
    return true;
}

std::vector<uint8_t> LpfPortableCodes(const std::vector<uint8_t>& codes, bool* changed) {
    std::vector<uint8_t> out;
    *changed = false;
    size_t at = 0;
    auto copy = [&](size_t count) {
        count = std::min(count, codes.size() - at);
        out.insert(out.end(), codes.begin() + long(at), codes.begin() + long(at + count));
        at += count;
    };
    while (at < codes.size()) {
        uint8_t b = codes[at];
        if (b == 0) {
            copy(3);
        } else if (b < 128) {
            copy(1 + size_t(b));
        } else if (b > 128) {
            copy(1);
        } else {
            uint32_t w = at + 3 <= codes.size() ? uint32_t(codes[at + 1] | codes[at + 2] << 8) : 0;
            if (w == 0) {
                copy(3);
                break;
            }
            if (w == 0x4000) {
                *changed = true;
                LpfCodes pieces;
                pieces.Skip(w);
                out.insert(out.end(), pieces.bytes.begin(), pieces.bytes.end());
                at += 3;
            } else if (w == 0x8000 || w == 0xC000) {
                *changed = true;
                at += w == 0x8000 ? 3 : 4;
            } else if (w < 0x8000) {
                copy(3);
            } else if (w < 0xC000) {
                copy(3 + (w - 0x8000));
            } else {
                copy(4);
            }
        }
    }
    return out;
}

bool LpfSaveFile(const std::string& hostPath, const std::vector<uint8_t>& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
