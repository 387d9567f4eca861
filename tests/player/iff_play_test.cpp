// ANIM playback in-process with the headless machine: frames against the
// writer's pictures, the delta ops, the chunk cases, passes, stops, memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "iff_support.h"
#include "tools/iff_writer.h"

namespace {

IffBytes Join(std::initializer_list<IffBytes> parts) {
    IffBytes out;
    for (const IffBytes& part : parts)
        IffAppend(out, part);
    return out;
}

IffBytes Frame(const IffBytes& chunks) { return IffGroupChunk("FORM", "ILBM", chunks); }
IffBytes Anim(const IffBytes& forms) { return IffGroupChunk("FORM", "ANIM", forms); }
IffBytes Picture(const IffImage& image) {
    IffPictureOptions options;
    return Frame(IffPictureChunks(image, options));
}
IffBytes Delta5(const IffBytes& dlta, uint8_t interleave = 1) {
    return Frame(Join({IffChunk("ANHD", IffAnhd(5, interleave)), IffChunk("DLTA", dlta)}));
}

// The screen as a 64 KB window shows a plane of the given length (wrapping).
std::string WindowCrc(const IffBytes& plane) {
    IffBytes window(65536, 0);
    for (size_t k = 0; k < plane.size(); k++)
        window[k & 0xFFFF] = plane[k];
    return Crc32Hex(window.data(), 8000);
}

std::string DisplayCrc(const IffRunResult& run) { return Crc32Hex(run.display.data(), 8000); }

void ExpectClean(const IffRunResult& run) {
    EXPECT_EQ(run.answer, 1);
    EXPECT_EQ(run.blocksLeft, 0);
}

TEST(IffPlay, EveryFrameMatchesTheWriterForEachInterleave) {
    struct Case {
        uint8_t interleave;
        int deltaBack; // 0: as the byte says
        int planes;
        uint8_t compression;
    };
    // 9 is beyond the pictures kept: such deltas go to the previous frame.
    const Case cases[] = {{1, 0, 1, 1}, {0, 0, 5, 1}, {2, 0, 3, 0}, {3, 0, 2, 1},
                          {8, 0, 1, 1}, {9, 1, 1, 1}, {1, 0, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "interleave " << int(c.interleave) << ", " << c.planes << " planes");
        std::vector<IffImage> frames = IffPatternFrames(320, 200, c.planes, 12);
        IffAnimOptions options;
        options.interleave = c.interleave;
        options.deltaBack = c.deltaBack;
        options.compression = c.compression;
        IffRunResult run = RunIff(IffAnimFile(frames, options));
        ExpectClean(run);
        EXPECT_EQ(run.frameWaits, 11u);
        // A frame at each wait (the one before the delta) and the last at the return.
        EXPECT_EQ(run.frameCrcs, IffExpectedCrcs(frames));
        EXPECT_EQ(run.currentMode, 0x0D);
    }
}

TEST(IffPlay, RowsLieAtThePictureOwnRowLength) {
    struct Case {
        uint16_t width;
        uint16_t height;
    };
    // Other widths than 320 lay their rows at their own length; 2032 x 300
    // passes the end of the 64 KB window and wraps over its start.
    const Case cases[] = {{160, 100}, {16, 30},    {17, 30},  {1, 5},
                          {2032, 40}, {2032, 300}, {320, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        std::vector<IffImage> frames = IffPatternFrames(c.width, c.height, 2, 3);
        IffAnimOptions options;
        options.interleave = 1;
        IffRunResult run = RunIff(IffAnimFile(frames, options));
        ExpectClean(run);
        ASSERT_EQ(run.frameCrcs.size(), 3u);
        for (size_t k = 0; k < 3; k++)
            EXPECT_EQ(run.frameCrcs[k], WindowCrc(frames[k].planes[0])) << "frame " << k;
    }
    // 2033 is too wide for the 512-byte buffer: the screen is set up, nothing drawn.
    std::vector<IffImage> frames = IffPatternFrames(2033, 4, 1, 2);
    IffRunResult run = RunIff(IffAnimFile(frames));
    ExpectClean(run);
    EXPECT_EQ(run.currentMode, 0x0D);
    EXPECT_EQ(run.frameWaits, 0u);
    EXPECT_EQ(run.frameCrcs, std::vector<std::string>{WindowCrc(IffBytes(8000, 0))});
}

// Column ops of plane 0 on a blank 320 x 200 screen: one frame, then the
// screen compared with what the ops should leave.
TEST(IffPlay, DeltaOps) {
    struct Case {
        const char* name;
        std::function<IffBytes()> dlta;
        std::function<void(IffBytes&)> expect; // on the 65536-byte window
    };
    auto column0 = [](std::function<void(IffOp5Column&)> build) {
        std::vector<IffOp5Column> columns(40);
        build(columns[0]);
        return IffDlta({IffOp5Plane(columns)});
    };
    const uint8_t two[2] = {0xAA, 0x55};
    const Case cases[] = {
        {"fill of 200", [&] { return column0([](IffOp5Column& c) { c.Fill(200, 0xFF); }); },
         [](IffBytes& w) {
             for (int r = 0; r < 200; r++)
                 w[size_t(r) * 40] = 0xFF;
         }},
        {"fill of 0 and copy of 128 change nothing",
         [&] {
             return column0([&](IffOp5Column& c) {
                 c.Fill(0, 0xFF);
                 c.Copy(two, 0);
                 c.Copy(two, 1);
             });
         },
         [](IffBytes& w) { w[0] = 0xAA; }},
        {"skips move down",
         [&] {
             return column0([&](IffOp5Column& c) {
                 c.Skip(5);
                 c.Copy(two, 2);
                 c.Skip(127);
                 c.Copy(two, 1);
             });
         },
         [](IffBytes& w) {
             w[200] = 0xAA;
             w[240] = 0x55;
             w[134 * 40] = 0xAA;
         }},
        {"positions wrap at 64 KB",
         [&] {
             return column0([](IffOp5Column& c) {
                 for (int k = 0; k < 7; k++)
                     c.Fill(255, uint8_t(k + 1));
             });
         },
         [](IffBytes& w) {
             for (int k = 0; k < 7 * 255; k++)
                 w[size_t(k * 40) & 0xFFFF] = uint8_t(k / 255 + 1);
         }},
        {"the last column",
         [&] {
             std::vector<IffOp5Column> columns(40);
             columns[39].Copy(two, 2);
             return IffDlta({IffOp5Plane(columns)});
         },
         [](IffBytes& w) {
             w[39] = 0xAA;
             w[79] = 0x55;
         }},
        {"offset taken modulo 65536",
         [&] {
             IffBytes d = column0([](IffOp5Column& c) { c.Fill(3, 0x0F); });
             d[1] = 0x01; // 0x10040
             return d;
         },
         [](IffBytes& w) {
             for (int r = 0; r < 3; r++)
                 w[size_t(r) * 40] = 0x0F;
         }},
        {"offset beyond the data",
         [&] {
             IffBytes d = column0([](IffOp5Column& c) { c.Fill(3, 0x0F); });
             d[2] = 0x20;
             return d;
         },
         [](IffBytes&) {}},
        {"data ending in mid-plane",
         [&] {
             IffBytes d = column0([&](IffOp5Column& c) {
                 c.Copy(two, 2);
                 c.Fill(9, 0x33);
             });
             // Cut inside the fill: the copy stands, the fill and the rest are lost.
             d.resize(64 + 1 + 3 + 2);
             return d;
         },
         [](IffBytes& w) {
             w[0] = 0xAA;
             w[40] = 0x55;
         }},
        {"data ending in mid-copy",
         [&] {
             IffBytes d = column0([&](IffOp5Column& c) { c.Copy(two, 2); });
             d.resize(64 + 1 + 2);
             return d;
         },
         [](IffBytes& w) { w[0] = 0xAA; }},
        {"a table shorter than one entry",
         [] {
             return IffBytes{0, 0};
         },
         [](IffBytes&) {}},
        {"entries of planes without a buffer",
         [&] {
             std::vector<IffOp5Column> columns(40);
             columns[0].Fill(10, 0xFF);
             IffBytes plane = IffOp5Plane(columns);
             return IffDlta({{}, plane, plane, plane, plane, plane, plane, plane});
         },
         [](IffBytes&) {}},
    };
    IffImage blank = IffBlankImage(320, 200, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IffRunResult run = RunIff(Anim(Join({Picture(blank), Delta5(c.dlta())})));
        ExpectClean(run);
        EXPECT_EQ(run.frameWaits, 1u);
        IffBytes expected(65536, 0);
        c.expect(expected);
        EXPECT_EQ(run.display, expected);
    }
}

TEST(IffPlay, DeltasThatAreNotDrawn) {
    IffImage blank = IffBlankImage(320, 200, 1);
    std::vector<IffOp5Column> columns(40);
    columns[0].Fill(10, 0xFF);
    IffBytes dlta = IffDlta({IffOp5Plane(columns)});
    struct Case {
        const char* name;
        IffBytes frame;
        uint32_t waits;
    };
    const Case cases[] = {
        {"DLTA of length 0: no wait",
         Frame(Join({IffChunk("ANHD", IffAnhd(5, 1)), IffChunk("DLTA", {})})), 0},
        {"no ANHD: waited for and dropped", Frame(IffChunk("DLTA", dlta)), 1},
        {"operation 3: waited for and dropped",
         Frame(Join({IffChunk("ANHD", IffAnhd(3, 1)), IffChunk("DLTA", dlta)})), 1},
        {"ANHD after the DLTA",
         Frame(Join({IffChunk("DLTA", dlta), IffChunk("ANHD", IffAnhd(5, 1))})), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IffRunResult run = RunIff(Anim(Join({Picture(blank), c.frame})));
        ExpectClean(run);
        EXPECT_EQ(run.frameWaits, c.waits);
        EXPECT_EQ(run.display, IffBytes(65536, 0));
    }
}

TEST(IffPlay, ChunkCasesOfPictureForms) {
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 2, 4);
    IffAnimOptions options;
    options.interleave = 1;
    IffBytes whole = IffAnimFile(frames, options);
    std::vector<std::string> expected = IffExpectedCrcs(frames);
    // The anim's FORMs one by one, to build variants from.
    std::vector<IffBytes> forms;
    for (size_t at = 12; at < whole.size();) {
        uint32_t size = uint32_t(whole[at + 4]) << 24 | uint32_t(whole[at + 5]) << 16 |
                        uint32_t(whole[at + 6]) << 8 | whole[at + 7];
        forms.emplace_back(whole.begin() + long(at), whole.begin() + long(at + 8 + size));
        at += 8 + size + (size & 1);
    }
    ASSERT_EQ(forms.size(), 4u);
    auto withExtra = [&](size_t k, const IffBytes& chunk) {
        IffBytes members(forms[k].begin() + 12, forms[k].end());
        return Frame(Join({chunk, members}));
    };
    IffImage narrow = IffPatternFrames(160, 200, 2, 1)[0];
    IffPictureOptions plain;
    IffBytes noBmhd =
        Frame(Join({IffChunk("CMAP", IffCmap(2)), IffChunk("BODY", IffBody(frames[0], 1))}));

    struct Case {
        const char* name;
        IffBytes file;
        std::vector<std::string> crcs;
    };
    const Case cases[] = {
        {"as written", Anim(Join({forms[0], forms[1], forms[2], forms[3]})), expected},
        {"CAMG of 3 bytes ends it",
         Anim(Join({forms[0], forms[1], withExtra(2, IffChunk("CAMG", {0, 0, 0})), forms[3]})),
         {expected[0], expected[1]}},
        {"CRNG of 7 bytes ends it",
         Anim(Join({forms[0], withExtra(1, IffChunk("CRNG", IffBytes(7, 0))), forms[2]})),
         {expected[0]}},
        {"CMAP of any length is skipped",
         Anim(Join({forms[0], withExtra(1, IffChunk("CMAP", IffBytes(5, 9))), forms[2], forms[3]})),
         expected},
        {"unknown chunks are skipped",
         Anim(Join({forms[0], withExtra(1, IffChunk("DPAN", IffBytes(3, 9))), forms[2], forms[3]})),
         expected},
        {"PROP in the ANIM ends it",
         Anim(Join({forms[0], forms[1], IffGroupChunk("PROP", "ILBM", IffChunk("CMAP", {1, 2, 3})),
                    forms[2]})),
         {expected[0], expected[1]}},
        {"a second BODY of the same width is a full picture",
         Anim(Join({forms[0], forms[1], Picture(frames[3])})),
         {expected[0], expected[3]}},
        {"a second BODY of another width is refused",
         Anim(Join({forms[0], forms[1], Picture(narrow), forms[2]})),
         {expected[0], expected[1]}},
        {"LIST in the ANIM is a picture",
         Anim(Join({IffGroupChunk("LIST", "ILBM", IffPictureChunks(frames[0], plain)), forms[1]})),
         {expected[0], expected[1]}},
        {"top-level CAT",
         IffGroupChunk("CAT ", "ANIM", Anim(Join({forms[0], forms[1]}))),
         {expected[0], expected[1]}},
        {"lone ILBM", Picture(frames[2]), {expected[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IffRunResult run = RunIff(c.file);
        ExpectClean(run);
        EXPECT_EQ(run.frameCrcs, c.crcs);
    }

    // Nothing is shown: a BODY before any header, a top-level LIST.
    for (const IffBytes& file : {Anim(Join({noBmhd, forms[1]})),
                                 IffGroupChunk("LIST", "ANIM", Join({forms[0], forms[1]}))}) {
        IffRunResult run = RunIff(file);
        ExpectClean(run);
        EXPECT_EQ(run.currentMode, 3);
        EXPECT_EQ(run.frameWaits, 0u);
    }
}

TEST(IffPlay, PassesStopsAndFades) {
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 1, 6);
    IffBytes anim = IffAnimFile(frames);
    std::vector<std::string> expected = IffExpectedCrcs(frames);
    struct Case {
        const char* name;
        IffBytes file;
        int16_t loops;
        const char* script;
        uint32_t waits;
    };
    IffBytes oneDelta = IffAnimFile(IffPatternFrames(320, 200, 1, 2));
    const Case cases[] = {
        {"once", anim, 1, "", 5},
        {"three times", anim, 3, "", 15},
        {"-1 plays 65535 times", oneDelta, -1, "", 65535},
        {"0 plays until a stop", anim, 0, "f=23 key esc\n", 23},
        {"a lone picture repeats without pacing", Picture(frames[0]), 40, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IffRunOptions options;
        options.loops = c.loops;
        options.script = c.script;
        IffRunResult run = RunIff(c.file, options);
        ExpectClean(run);
        EXPECT_EQ(run.frameWaits, c.waits);
    }

    // A stop during a frame: that frame's delta is drawn, then nothing more;
    // the next call starts afresh.
    IffRunOptions options;
    options.script = "f=3 key esc\n";
    options.loops = 2;
    IffRunResult next;
    IffRunResult run = RunIff(anim, options, &anim, &next);
    ExpectClean(run);
    EXPECT_EQ(run.frameCrcs, std::vector<std::string>(expected.begin(), expected.begin() + 4));
    ExpectClean(next);
    EXPECT_EQ(next.frameWaits - run.frameWaits, 10u);
    // Also when the animation is the first of several in a CAT.
    IffBytes members(anim);
    IffAppend(members, anim);
    IffRunResult inCat = RunIff(IffGroupChunk("CAT ", "ANIM", members), options);
    ExpectClean(inCat);
    EXPECT_EQ(inCat.frameCrcs, run.frameCrcs);
    EXPECT_EQ(inCat.frameWaits, run.frameWaits);

    // With Q in force a later animation stops before its first chunk; the
    // fade-out still runs.
    for (int fades : {0, 1}) {
        IffRunOptions quit;
        quit.quitAllBefore = true;
        quit.fades = fades;
        IffRunResult q = RunIff(anim, quit);
        ExpectClean(q);
        EXPECT_EQ(q.currentMode, 3);
        EXPECT_EQ(q.frameWaits, 0u);
        IffRunOptions plain;
        plain.fades = fades;
        IffRunResult p = RunIff(anim, plain);
        EXPECT_EQ(p.frameCrcs, expected);
        if (fades) {
            EXPECT_EQ(q.dacLoads, 64);
            EXPECT_GE(p.dacLoads, 64 + 1);
        } else {
            EXPECT_EQ(q.dacLoads, 0);
        }
    }
}

TEST(IffPlay, EachCallSetsItsScreenUpAfresh) {
    // After a picture of 0 planes (and another row length) the next
    // animation still sets up its own bitmap and screen.
    IffImage empty = IffBlankImage(160, 10, 0);
    IffBytes first = Anim(Picture(empty));
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 1, 3);
    IffBytes second = IffAnimFile(frames);
    IffRunResult next;
    IffRunResult run = RunIff(first, {}, &second, &next);
    ExpectClean(run);
    ExpectClean(next);
    EXPECT_EQ(next.frameCrcs, IffExpectedCrcs(frames));
}

TEST(IffPlay, MemoryRunningShort) {
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 1, 4);
    IffAnimOptions options;
    options.interleave = 1;
    IffBytes anim = IffAnimFile(frames, options);
    std::vector<std::string> expected = IffExpectedCrcs(frames);

    // No work buffer: refused, nothing shown.
    IffRunOptions none;
    none.failAllocAfterCalls = 0;
    IffRunResult refused = RunIff(anim, none);
    EXPECT_EQ(refused.answer, 0);
    EXPECT_EQ(refused.blocksLeft, 0);
    EXPECT_EQ(refused.currentMode, 3);

    // No memory for the second delta: the pass ends as if complete, and the
    // next pass starts from the first picture (where its first delta fails).
    for (int16_t loops : {1, 2}) {
        IffRunOptions shortly;
        shortly.failAllocAfterCalls = 2;
        shortly.loops = loops;
        IffRunResult run = RunIff(anim, shortly);
        ExpectClean(run);
        EXPECT_EQ(run.frameWaits, 1u);
        EXPECT_EQ(DisplayCrc(run), loops == 1 ? expected[1] : expected[0]);
    }

    // No memory for the two pictures of interleave 2: deltas go to the
    // screen, so a file whose deltas are in fact against the previous frame
    // shows every frame right (the small delta blocks still fit).
    IffAnimOptions previous;
    previous.interleave = 2;
    previous.deltaBack = 1;
    std::vector<IffImage> six = IffPatternFrames(320, 200, 1, 6);
    IffRunOptions noPictures;
    noPictures.failAllocAfterBytes = 65535;
    IffRunResult run = RunIff(IffAnimFile(six, previous), noPictures);
    ExpectClean(run);
    EXPECT_EQ(run.frameCrcs, IffExpectedCrcs(six));
}

} // namespace
