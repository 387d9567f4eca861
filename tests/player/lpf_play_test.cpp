// PlayLpfFile over files made by the writer: tags, palette, passes, the
// single-record rule, page order, empty records, stops, fades, allocation
// failure and files that end early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lpf_support.h"
#include "tools/lpf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pictures = std::vector<Bytes>;

std::array<uint8_t, 768> TestPalette() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; i++) {
        palette[3 * i] = uint8_t(i);
        palette[3 * i + 1] = uint8_t(255 - i);
        palette[3 * i + 2] = uint8_t(i * 3);
    }
    return palette;
}

// Distinct pictures: a few boxes on black, one more for each frame.
Pictures Boxes(int count) {
    Pictures pictures;
    Bytes picture(64000, 0);
    for (int f = 0; f < count; f++) {
        for (int y = 10 + 12 * f; y < 20 + 12 * f; y++)
            std::memset(&picture[y * 320 + 20 + 15 * f], 1 + f, 30);
        pictures.push_back(picture);
    }
    return pictures;
}

LpfAnimation AnimationOf(const Pictures& pictures, uint16_t perPage = 256) {
    LpfFramesOptions options;
    options.palette = TestPalette();
    options.maxRecordsPerPage = perPage;
    return LpfAnimationFromFrames(pictures, options);
}

Bytes FileOf(const Pictures& pictures, uint16_t perPage = 256) {
    return LpfBuildFile(AnimationOf(pictures, perPage));
}

std::vector<std::string> Crcs(const LpfRunResult& run) {
    std::vector<std::string> crcs;
    for (const LpfFrameLine& frame : run.frames)
        crcs.push_back(frame.crcPicture);
    return crcs;
}

std::vector<std::string> CrcsOf(const Pictures& pictures) {
    std::vector<std::string> crcs;
    for (const Bytes& picture : pictures)
        crcs.push_back(Crc32Hex(picture.data(), 64000));
    return crcs;
}

bool AllZero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Log lines of one kind after the frame line of index frame, up to the next frame line.
int CountAfterFrame(const std::string& log, const std::string& kind, size_t frame) {
    size_t at = std::string::npos;
    size_t seen = 0;
    for (size_t p = log.find("frame "); p != std::string::npos; p = log.find("\nframe ", p + 1)) {
        if (seen++ == frame) {
            at = p;
            break;
        }
    }
    if (at == std::string::npos) return -1;
    size_t end = log.find("\nframe ", at + 1);
    int count = 0;
    for (size_t p = log.find("\n" + kind + " ", at); p != std::string::npos && p < end;
         p = log.find("\n" + kind + " ", p + 1))
        count++;
    return count;
}

// Log lines of one kind after the last line of another kind.
int CountAfterLast(const std::string& log, const std::string& kind, const std::string& after) {
    size_t at = log.rfind("\n" + after + " ");
    if (at == std::string::npos) return -1;
    int count = 0;
    for (size_t p = log.find("\n" + kind + " ", at + 1); p != std::string::npos;
         p = log.find("\n" + kind + " ", p + 1))
        count++;
    return count;
}

TEST(LpfPlay, TagsAreCheckedAfterTheModeIsSet) {
    struct Case {
        const char* name;
        size_t offset;
        const char* bytes;
        int16_t answer;
    };
    static const Case cases[] = {
        {"good file", 0, "LPF ", 1},
        {"first tag wrong", 0, "LPF!", 0},
        {"first tag in lower case", 0, "lpf ", 0},
        {"second tag wrong", 16, "ANIN", 0},
    };
    for (const Case& c : cases) {
        Bytes file = FileOf(Boxes(2));
        std::memcpy(&file[c.offset], c.bytes, 4);
        LpfRunResult run = RunLpf(file, {});
        EXPECT_EQ(run.answer, c.answer) << c.name;
        EXPECT_EQ(run.currentMode, 0x13) << c.name;
        EXPECT_NE(run.log.find("mode 0 13"), std::string::npos) << c.name << "\n" << run.log;
        if (c.answer == 0) {
            EXPECT_EQ(run.frameWaits, 0u) << c.name;
            EXPECT_TRUE(AllZero(run.dac)) << c.name << ": the palette stays black";
        }
        EXPECT_EQ(run.blocksLeft, 0) << c.name;
    }
}

TEST(LpfPlay, PaletteIsTheTopSixBitsOfBlueGreenRed) {
    LpfRunResult run = RunLpf(FileOf(Boxes(2)), {});
    std::array<uint8_t, 768> palette = TestPalette();
    Bytes expected(768);
    for (int k = 0; k < 768; k++)
        expected[k] = uint8_t(palette[k] / 4);
    EXPECT_TRUE(run.dac == expected);
}

TEST(LpfPlay, SingleRecordRule) {
    struct Case {
        const char* name;
        int records;
        uint32_t headerCount; // 0: as written
        int16_t loops;
        int fades;
        const char* script;
        uint32_t waits;
    };
    static const Case cases[] = {
        {"one record, loop count 1", 1, 0, 1, 0, "", 30},
        {"one record with fades", 1, 0, 1, 1, "", 30},
        {"one record, loop count 2", 1, 0, 2, 0, "", 2},
        {"one record until stopped", 1, 0, 0, 0, "f=45 key esc\n", 46},
        {"count whose low 16 bits are 1", 1, 0x10001, 1, 0, "", 30},
        {"two records", 2, 0, 1, 0, "", 2},
        {"three records counted as one", 3, 1, 1, 0, "", 90},
    };
    for (const Case& c : cases) {
        Pictures pictures = Boxes(c.records);
        Bytes file = FileOf(pictures);
        if (c.headerCount) {
            for (int i = 0; i < 4; i++)
                file[8 + i] = uint8_t(c.headerCount >> (8 * i));
        }
        LpfRunOptions options;
        options.loops = c.loops;
        options.fades = c.fades;
        options.script = c.script;
        LpfRunResult run = RunLpf(file, options);
        EXPECT_EQ(run.answer, 1) << c.name;
        EXPECT_EQ(run.frameWaits, c.waits) << c.name;
        EXPECT_EQ(run.frames.front().crcPicture, Crc32Hex(pictures[0].data(), 64000)) << c.name;
        if (c.fades) {
            EXPECT_TRUE(AllZero(run.dac)) << c.name << ": faded out";
        }
    }
}

TEST(LpfPlay, PassesShowTheSavedFirstPicture) {
    // Record 0 draws a box over a black screen with skips, record 1 another
    // box: were record 0 decoded again, the second box would stay.
    Bytes blank(64000, 0), first = blank, second;
    std::memset(&first[100 * 320 + 100], 7, 50);
    second = first;
    std::memset(&second[150 * 320 + 10], 9, 50);
    LpfAnimation anim;
    anim.palette = TestPalette();
    anim.records.push_back(LpfEncodeDelta(blank.data(), first.data(), 320, 200, false).bytes);
    anim.records.push_back(LpfEncodeDelta(first.data(), second.data(), 320, 200, false).bytes);
    std::vector<std::string> once = CrcsOf({first, second});

    struct Case {
        const char* name;
        int16_t loops;
        uint16_t perPage;
        bool reversed;
        uint32_t waits;
        const char* script = "";
    };
    // A negative count is 65536 plus the count passes: stopped here by Esc.
    static const Case cases[] = {
        {"one page", 3, 256, false, 6},
        {"page per record, stored in order", 2, 1, false, 4},
        {"page per record, record 0 stored last", 2, 1, true, 4},
        {"count -1", -1, 256, false, 22, "f=21 key esc\n"},
        {"count -32768", -32768, 1, false, 40, "f=39 key esc\n"},
    };
    for (const Case& c : cases) {
        LpfAnimation file = anim;
        file.maxRecordsPerPage = c.perPage;
        if (c.reversed) file.pageOrder = {1, 0};
        LpfRunOptions options;
        options.loops = c.loops;
        options.script = c.script;
        LpfRunResult run = RunLpf(LpfBuildFile(file), options);
        ASSERT_EQ(run.frameWaits, c.waits) << c.name;
        std::vector<std::string> expected;
        for (uint32_t pass = 0; pass < c.waits / 2; pass++)
            expected.insert(expected.end(), once.begin(), once.end());
        expected.push_back(once.back()); // the picture when the call returns
        EXPECT_EQ(Crcs(run), expected) << c.name;
    }
}

TEST(LpfPlay, PagesPlayInRecordOrderWhereverTheyAreStored) {
    Pictures pictures;
    ASSERT_TRUE(LpfMakeFrames("sprite", 13, 320, 200, pictures));
    LpfAnimation anim = AnimationOf(pictures, 2); // 7 pages
    ASSERT_EQ(LpfPageCount(anim), 7);
    std::vector<std::string> expected = CrcsOf(pictures);
    expected.push_back(expected.back());
    const std::vector<std::vector<uint16_t>> orders = {
        {}, LpfShuffledPageOrder(7), {3, 6, 0, 5, 1, 4, 2}, {6, 5, 4, 3, 2, 1, 0}};
    for (const std::vector<uint16_t>& order : orders) {
        anim.pageOrder = order;
        LpfRunResult run = RunLpf(LpfBuildFile(anim), {});
        EXPECT_EQ(Crcs(run), expected) << "order " << ::testing::PrintToString(order);
    }
}

TEST(LpfPlay, EmptyRecordsOnlyTakeTheirPeriod) {
    Pictures pictures = Boxes(2);
    LpfAnimation anim = AnimationOf(pictures);
    anim.records.insert(anim.records.begin() + 1, Bytes{});
    anim.records.push_back(Bytes{});
    LpfRunResult run = RunLpf(LpfBuildFile(anim), {});
    ASSERT_EQ(run.frameWaits, 4u);
    std::vector<std::string> crcs = CrcsOf(pictures);
    EXPECT_EQ(Crcs(run), (std::vector<std::string>{crcs[0], crcs[0], crcs[1], crcs[1], crcs[1]}));
    for (int f = 1; f < 4; f++)
        EXPECT_EQ(run.frames[f].time - run.frames[f - 1].time, f == 1 ? 308u : 307u) << f;
}

TEST(LpfPlay, StopAfterTheRecordBeingRead) {
    Pictures pictures = Boxes(5);
    struct Case {
        const char* name;
        int fades;
        bool quitAllBefore;
        const char* script;
        uint32_t waits;
    };
    static const Case cases[] = {
        {"Esc during frame 2", 0, false, "f=2 key esc\n", 3},
        {"Esc during frame 2 with fades", 1, false, "f=2 key esc\n", 3},
        {"Q pressed before, with fades", 1, true, "", 1},
        {"Q pressed before", 0, true, "", 1},
    };
    for (const Case& c : cases) {
        LpfRunOptions options;
        options.fades = c.fades;
        options.quitAllBefore = c.quitAllBefore;
        options.script = c.script;
        LpfRunResult run = RunLpf(FileOf(pictures), options);
        EXPECT_EQ(run.answer, 1) << c.name;
        ASSERT_EQ(run.frameWaits, c.waits) << c.name;
        // The record read when the stop came is still drawn and paced.
        EXPECT_EQ(run.frames[c.waits - 1].crcPicture, Crc32Hex(pictures[c.waits - 1].data(), 64000))
            << c.name;
        if (c.fades) {
            EXPECT_TRUE(AllZero(run.dac)) << c.name;
            // 64 loads fade in before the first wait, 64 fade out after the last.
            EXPECT_EQ(CountAfterFrame(run.log, "dac", c.waits - 1), 64) << c.name;
        }
    }
}

TEST(LpfPlay, FadeInRestartsTheFrameClock) {
    LpfRunOptions options;
    options.fades = 1;
    LpfRunResult run = RunLpf(FileOf(Boxes(3)), options);
    ASSERT_EQ(run.frameWaits, 3u);
    // The first wait begins right after the fade-in and lasts a whole period.
    EXPECT_EQ(run.frames[1].time - run.frames[0].time, 308u);
    EXPECT_EQ(run.frames[2].time - run.frames[1].time, 307u);
    EXPECT_GT(run.frames[0].time, 600u) << "the fade-in took its 64 steps of 2 ms";
}

TEST(LpfPlay, RecordBufferThatCannotBeAllocated) {
    for (int fades = 0; fades <= 1; fades++) {
        LpfRunOptions options;
        options.fades = fades;
        // Calls: the page order, records 0 and 1; record 2's buffer fails.
        options.failAllocAfterCalls = 3;
        LpfRunResult run = RunLpf(FileOf(Boxes(4)), options);
        EXPECT_EQ(run.answer, 1) << fades;
        EXPECT_EQ(run.printed, "Can't allocate head.\n") << fades;
        EXPECT_EQ(run.frameWaits, 2u) << fades << ": the failed record is not paced";
        EXPECT_EQ(run.currentMode, 0x13) << fades;
        EXPECT_EQ(run.blocksLeft, 0) << fades;
        EXPECT_EQ(CountAfterLast(run.log, "frame", "mode"), 1) << fades << "\n" << run.log;
        EXPECT_NE(run.log.find(" 03\n"), std::string::npos) << "text mode restored";
        // With fades the fade-out still runs over the text screen.
        EXPECT_EQ(CountAfterLast(run.log, "dac", "mode"), fades ? 65 : 1) << fades;
    }
}

TEST(LpfPlay, SmallPictureIsCentred) {
    Pictures pictures;
    ASSERT_TRUE(LpfMakeFrames("plasma", 2, 160, 100, pictures));
    LpfFramesOptions options;
    options.width = 160;
    options.height = 100;
    options.palette = TestPalette();
    LpfRunResult run = RunLpf(LpfBuildFile(LpfAnimationFromFrames(pictures, options)), {});
    ASSERT_EQ(run.frameWaits, 2u);
    Bytes screen = LpfCentred(pictures[1], 160, 100);
    EXPECT_TRUE(Bytes(run.display.begin(), run.display.begin() + 64000) == screen);
    EXPECT_EQ(run.frames[0].crcPicture, Crc32Hex(LpfCentred(pictures[0], 160, 100).data(), 64000));
}

TEST(LpfPlay, FilesThatEndEarly) {
    // Record 0 is a literal picture in long pieces of 3FFFh bytes.
    Pictures pictures;
    ASSERT_TRUE(LpfMakeFrames("noise", 1, 320, 200, pictures));
    for (int f = 1; f < 3; f++) {
        pictures.push_back(pictures.back());
        pictures.back()[1000 * f] ^= 0xFF;
    }
    LpfAnimation anim = AnimationOf(pictures);
    LpfCodes literal;
    for (uint32_t at = 0; at < 64000; at += 0x3FFF)
        literal.LongLiteral(&pictures[0][at], uint16_t(std::min<uint32_t>(0x3FFF, 64000 - at)));
    literal.End();
    anim.records[0] = literal.bytes;
    Bytes file = LpfBuildFile(anim);
    ASSERT_EQ(file[2816 + 2], 3) << "one page";
    const size_t record0 = 2816 + 8 + 2 * 3 + 4; // its codes
    struct Case {
        const char* name;
        size_t length;
        int16_t answer;
        uint32_t waits;
        size_t drawn; // bytes of picture 0 on the screen at the end
        int16_t loops = 1;
    };
    static const Case cases[] = {
        {"inside the first tag", 2, 0, 0, 0},
        {"inside the second tag", 18, 0, 0, 0},
        {"before the palette", 24, 1, 0, 0},
        {"inside the palette", 600, 1, 0, 0},
        {"inside the page header", 2816 + 3, 1, 3, 0}, // n's low byte is there
        {"inside the size table", 2816 + 9, 1, 3, 0},
        // The bytes past the end read as 0: the pixels there come out black.
        {"inside record 0's second piece", record0 + 3 + 0x3FFF + 3 + 100, 1, 3, 0x3FFF + 100},
        {"inside record 0's first piece", record0 + 200, 1, 3, 197},
        // No record to show or to poll before: played until stopped, it
        // still ends instead of passing over nothing for ever.
        {"before the first page, until stopped", 2816, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes cut(file.begin(), file.begin() + c.length);
        LpfRunOptions options;
        options.loops = c.loops;
        LpfRunResult run = RunLpf(cut, options);
        EXPECT_EQ(run.answer, c.answer) << c.name;
        EXPECT_EQ(run.frameWaits, c.waits) << c.name;
        EXPECT_EQ(run.blocksLeft, 0) << c.name;
        Bytes expected(64000, 0);
        std::memcpy(expected.data(), pictures[0].data(), c.drawn);
        EXPECT_TRUE(Bytes(run.display.begin(), run.display.begin() + 64000) == expected) << c.name;
    }
}

} // namespace

namespace {

TEST(LpfPlay, PageOfMoreThan256Records) {
    Pictures pictures = Boxes(2);
    LpfAnimation anim = AnimationOf(pictures, 400);
    anim.records.insert(anim.records.begin() + 1, 298, Bytes{});
    ASSERT_EQ(LpfPageCount(anim), 1);
    LpfRunResult run = RunLpf(LpfBuildFile(anim), {});
    ASSERT_EQ(run.frameWaits, 300u);
    std::vector<std::string> crcs = CrcsOf(pictures);
    std::vector<std::string> expected(299, crcs[0]);
    expected.push_back(crcs[1]);
    expected.push_back(crcs[1]);
    EXPECT_EQ(Crcs(run), expected);
}

} // namespace

namespace {

// A record count whose size table alone would not fit in the page's 64 KiB
// is damage: the file ends before that page instead of playing noise.
TEST(LpfPlay, DamagedRecordCountEndsTheFile) {
    Pictures pictures = Boxes(4);
    LpfAnimation anim = AnimationOf(pictures, 2); // 2 pages of 2 records
    ASSERT_EQ(LpfPageCount(anim), 2);
    Bytes good = LpfBuildFile(anim);
    std::vector<std::string> crcs = CrcsOf(pictures);
    struct Case {
        size_t page;
        uint16_t count;
        uint32_t waits; // frame waits of one pass
    };
    static const Case cases[] = {
        {1, 32765, 2},
        {1, 0xFFFF, 2},
        {0, 40000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes file = good;
        size_t at = 2816 + 65536 * c.page + 2;
        file[at] = uint8_t(c.count);
        file[at + 1] = uint8_t(c.count >> 8);
        LpfRunOptions options;
        options.loops = 2;
        LpfRunResult run = RunLpf(file, options);
        EXPECT_EQ(run.answer, 1);
        EXPECT_EQ(run.blocksLeft, 0);
        EXPECT_EQ(run.frameWaits, 2 * c.waits) << "both passes";
        if (c.waits == 2) {
            EXPECT_EQ(Crcs(run)[1], crcs[1]);
        }
    }
}

} // namespace
