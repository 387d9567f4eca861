// The LPF writer: header fields, the large-page table, page headers and the
// choice between short and long code forms.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/lpf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Word(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }

TEST(LpfWriter, HeaderTableAndPagesAreFilled) {
    LpfAnimation anim;
    anim.palette = LpfRainbowPalette();
    anim.framesPerSecond = 12;
    anim.loopBack = true;
    anim.maxRecordsPerPage = 2;
    anim.records = {Bytes(100, 1), {}, Bytes(50, 2), Bytes(10, 3), Bytes(20, 4)};
    anim.pageOrder = LpfShuffledPageOrder(3); // pages 2, 0, 1
    Bytes file = LpfBuildFile(anim);
    EXPECT_EQ(std::memcmp(&file[0], "LPF ", 4), 0);
    EXPECT_EQ(std::memcmp(&file[16], "ANIM", 4), 0);
    struct Field {
        size_t offset;
        uint32_t value;
    };
    static const Field words[] = {{4, 256},   {6, 3},    {8, 5},    {10, 0}, {12, 256},
                                  {14, 1280}, {20, 320}, {22, 200}, {64, 5}, {68, 12}};
    for (const Field& f : words)
        EXPECT_EQ(Word(file, f.offset), f.value) << "offset " << f.offset;
    static const Field bytes[] = {{24, 0}, {25, 0}, {26, 1}, {27, 1},
                                  {28, 0}, {29, 1}, {30, 0}, {31, 1}};
    for (const Field& f : bytes)
        EXPECT_EQ(file[f.offset], f.value) << "offset " << f.offset;
    // Palette entries are blue, green, red, 0.
    EXPECT_EQ(file[256 + 4 * 10], anim.palette[32]);
    EXPECT_EQ(file[256 + 4 * 10 + 2], anim.palette[30]);
    EXPECT_EQ(file[256 + 4 * 10 + 3], 0);
    // Slot s holds page order[s]: (first record, count, bytes used) in the
    // table and in the page's own header; sizes count the 4 header bytes.
    struct Page {
        uint32_t first, count, used, size0;
    };
    static const Page pages[] = {{4, 1, 24, 24}, {0, 2, 104, 104}, {2, 2, 68, 54}};
    for (int s = 0; s < 3; s++) {
        size_t start = 2816 + 65536 * size_t(s);
        const Page& p = pages[s];
        EXPECT_EQ(Word(file, 1280 + 6 * s), p.first) << s;
        EXPECT_EQ(Word(file, 1280 + 6 * s + 2), p.count) << s;
        EXPECT_EQ(Word(file, 1280 + 6 * s + 4), p.used) << s;
        EXPECT_EQ(Word(file, start), p.first) << s;
        EXPECT_EQ(Word(file, start + 2), p.count) << s;
        EXPECT_EQ(Word(file, start + 4), p.used) << s;
        EXPECT_EQ(Word(file, start + 8), p.size0) << s;
        EXPECT_EQ(std::memcmp(&file[start + 8 + 2 * p.count], "B\0\1\0", 4), 0) << s;
    }
    EXPECT_EQ(Word(file, 1280 + 18), 0u) << "unused table entries are zero";
    EXPECT_EQ(file.size(), 2816 + 2 * 65536 + 8 + 2 * 2 + 54 + 14);

    LpfAnimation back;
    ASSERT_TRUE(LpfReadFile(file, back));
    EXPECT_EQ(back.records, anim.records);
}

TEST(LpfWriter, ShortAndLongForms) {
    Bytes pixels(20000, 5);
    struct Case {
        const char* name;
        void (*code)(LpfCodes&, const uint8_t*);
        Bytes prefix; // the first bytes written
        size_t size;
    };
    static const Case cases[] = {
        {"run of 255", [](LpfCodes& c, const uint8_t*) { c.Run(255, 9); }, {0, 255, 9}, 3},
        {"run of 256", [](LpfCodes& c, const uint8_t*) { c.Run(256, 9); }, {0x80, 0, 0xC1, 9}, 4},
        {"run of 20000",
         [](LpfCodes& c, const uint8_t*) { c.Run(20000, 9); },
         {0x80, 0xFF, 0xFF, 9, 0x80, 0x21, 0xCE, 9},
         8},
        {"literal of 127", [](LpfCodes& c, const uint8_t* p) { c.Literal(p, 127); }, {127, 5}, 128},
        {"literal of 128",
         [](LpfCodes& c, const uint8_t* p) { c.Literal(p, 128); },
         {0x80, 0x80, 0x80, 5},
         131},
        {"skip of 127", [](LpfCodes& c, const uint8_t*) { c.Skip(127); }, {0xFF}, 1},
        {"skip of 128", [](LpfCodes& c, const uint8_t*) { c.Skip(128); }, {0x80, 0x80, 0}, 3},
        // Never the word 4000h: 3FFFh and a short skip of 1.
        {"skip of 4000h",
         [](LpfCodes& c, const uint8_t*) { c.Skip(0x4000); },
         {0x80, 0xFF, 0x3F, 0x81},
         4},
        {"end", [](LpfCodes& c, const uint8_t*) { c.End(); }, {0x80, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        LpfCodes codes;
        c.code(codes, pixels.data());
        EXPECT_EQ(codes.bytes.size(), c.size) << c.name;
        EXPECT_EQ(Bytes(codes.bytes.begin(), codes.bytes.begin() + long(c.prefix.size())), c.prefix)
            << c.name;
    }
}

TEST(LpfWriter, RowsOfNarrowPicturesEndAtTheirWidth) {
    // 10 x 3: row 1 unchanged, row 2 changes at its end; rows are coded on
    // their own, so row 1 is one skip of 10 and nothing crosses a row end.
    Bytes before(30, 0), after(30, 0);
    after[3] = 7;
    after[29] = 8;
    LpfCodes codes = LpfEncodeDelta(before.data(), after.data(), 10, 3, false);
    EXPECT_EQ(codes.bytes, (Bytes{0x83, 1, 7, 0x86, 0x8A, 0x89, 1, 8, 0x80, 0, 0}));
}

} // namespace
