// Colour IFF (-v): every plane and the CMAP in mode 13h. Every pixel of every
// frame against ffmpeg's pal8 decoding where ffmpeg's assumption (deltas two
// frames back) holds, and against the writer's own frames where it does not;
// pictures of other sizes centred or cut, never wrapped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "iff_support.h"
#include "platform/pc/pc.h"
#include "tools/iff_writer.h"
#include "tools/kinoconv.h"

namespace {

struct Decoded {
    std::vector<uint8_t> indices; // width x height
    std::vector<uint8_t> rgb;     // 256 x red, green, blue (8 bits)
};

// ffmpeg's pal8 frames: indices, then 256 palette words (B, G, R, A bytes).
std::vector<Decoded> FfmpegPal8(const std::string& path, int width, int height) {
    std::vector<Decoded> frames;
    std::string command = "ffmpeg -v error -i '" + path +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt pal8 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> buffer(pixels + 1024);
    while (std::fread(buffer.data(), 1, buffer.size(), pipe) == buffer.size()) {
        Decoded frame;
        frame.indices.assign(buffer.begin(), buffer.begin() + long(pixels));
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++)
                frame.rgb.push_back(buffer[pixels + 4 * size_t(i) + 2 - size_t(c)]);
        frames.push_back(frame);
    }
    pclose(pipe);
    return frames;
}

void Collect(void* context, const KinoconvFrame& frame) {
    static_cast<std::vector<KinoconvFrame>*>(context)->push_back(frame);
}

std::vector<KinoconvFrame> PlayColour(const std::string& path) {
    std::vector<KinoconvFrame> frames;
    KinoconvOptions options;
    options.in = path;
    options.rate = 15;
    options.colourIff = true;
    std::string error;
    EXPECT_EQ(KinoconvPlay(options, Collect, &frames, &error), 0) << error;
    return frames;
}

// Where a picture of width x height lies on the 320 x 200 screen: centred
// when smaller, its middle when larger.
struct Placement {
    int columns, rows, toX, toY, fromX, fromY;
};
Placement Place(int width, int height) {
    Placement p;
    p.columns = std::min(width, 320);
    p.rows = std::min(height, 200);
    p.toX = (320 - p.columns) / 2;
    p.toY = (200 - p.rows) / 2;
    p.fromX = (width - p.columns) / 2;
    p.fromY = (height - p.rows) / 2;
    return p;
}

// Every shown pixel against the picture's, and the colours against the
// picture's palette (6 bits from the top of each 8-bit value).
::testing::AssertionResult SameFrame(const KinoconvFrame& shown,
                                     const std::vector<uint8_t>& indices,
                                     const std::vector<uint8_t>* rgb, int width, int height,
                                     int colours) {
    Placement p = Place(width, height);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            uint8_t got = shown.indices[size_t(y) * 320 + size_t(x)];
            bool inside = x >= p.toX && x < p.toX + p.columns && y >= p.toY && y < p.toY + p.rows;
            uint8_t want = inside ? indices[size_t(p.fromY + y - p.toY) * size_t(width) +
                                            size_t(p.fromX + x - p.toX)]
                                  : 0;
            if (got != want)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << int(got) << ", not " << int(want);
        }
    if (rgb != nullptr)
        for (int i = 0; i < 3 * colours; i++)
            if (shown.dac[size_t(i)] != ((*rgb)[size_t(i)] >> 2))
                return ::testing::AssertionFailure()
                       << "colour byte " << i << " is " << int(shown.dac[size_t(i)]) << ", not "
                       << int((*rgb)[size_t(i)] >> 2);
    return ::testing::AssertionSuccess();
}

void CompareWithFfmpeg(const std::string& path, int width, int height, int planes) {
    std::vector<Decoded> decoded = FfmpegPal8(path, width, height);
    ASSERT_FALSE(decoded.empty()) << "ffmpeg read nothing of " << path;
    std::vector<KinoconvFrame> shown = PlayColour(path);
    ASSERT_EQ(shown.size(), decoded.size());
    for (size_t k = 0; k < shown.size(); k++) {
        EXPECT_EQ(shown[k].mode, 0x13);
        EXPECT_TRUE(
            SameFrame(shown[k], decoded[k].indices, &decoded[k].rgb, width, height, 1 << planes))
            << "frame " << k;
    }
}

std::string Scratch(const std::string& name) { return IffScratchPath(name); }

TEST(IffColour, WriterAnimsMatchFfmpegWhereDeltasGoTwoFramesBack) {
    if (!IffHaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        uint8_t interleave;
        int planes;
        uint16_t width, height;
        int frames;
    };
    const Case cases[] = {
        {2, 5, 320, 200, 12}, {0, 1, 320, 200, 6}, {2, 8, 320, 200, 5},
        {0, 3, 320, 256, 8},  {2, 4, 160, 100, 6}, // centred
        {2, 6, 400, 240, 5},                       // cut to its middle
        {2, 7, 344, 200, 5},                       // rows of 44 bytes: cut, never wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interleave " << int(c.interleave) << ", " << c.planes
                                        << " planes, " << c.width << "x" << c.height);
        IffAnimOptions options;
        options.interleave = c.interleave;
        std::string path = Scratch("colour.anim");
        ASSERT_TRUE(IffWriteFile(
            path, IffAnimFile(IffPatternFrames(c.width, c.height, c.planes, c.frames), options)));
        CompareWithFfmpeg(path, c.width, c.height, c.planes);
        std::remove(path.c_str());
    }
}

TEST(IffColour, OtherInterleavesShowTheWritersOwnFrames) {
    struct Case {
        uint8_t interleave;
        int planes;
    };
    for (Case c : {Case{1, 4}, Case{3, 5}, Case{1, 8}}) {
        SCOPED_TRACE(testing::Message() << "interleave " << int(c.interleave));
        std::vector<IffImage> frames = IffPatternFrames(320, 200, c.planes, 7);
        IffAnimOptions options;
        options.interleave = c.interleave;
        std::string path = Scratch("own.anim");
        ASSERT_TRUE(IffWriteFile(path, IffAnimFile(frames, options)));
        std::vector<KinoconvFrame> shown = PlayColour(path);
        ASSERT_EQ(shown.size(), frames.size());
        for (size_t k = 0; k < frames.size(); k++)
            EXPECT_TRUE(SameFrame(shown[k], IffImageIndices(frames[k]), nullptr, 320, 200, 0))
                << "frame " << k;
        std::remove(path.c_str());
    }
}

TEST(IffColour, RealFilesMatchFfmpeg) {
    if (!IffHaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        int width, height, planes;
    };
    const Case cases[] = {
        {"color-balls.anim", 320, 256, 4},   {"Amiga-ball.iff", 103, 103, 5},
        {"RaytracedHiRes.iff", 640, 200, 4}, {"RaytracedLoRes.iff", 320, 200, 5},
        {"asteroid_field.iff", 320, 256, 5}, {"blueball.iff", 37, 37, 5},
        {"cycles.iff", 320, 200, 5},         {"flower_garden_360x288_32c.iff", 360, 288, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string(KINO_FIXTURES) + "/iff/pydpainter__" + c.name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no fixture " << path;
        CompareWithFfmpeg(path, c.width, c.height, c.planes);
    }
}

// ffmpeg's pal8 carries the mask as a sixth bit of transparency; the screen
// has none, so the writer's own picture is the reference here.
TEST(IffColour, MaskPlanesAreReadAndDropped) {
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 4, 1);
    IffPictureOptions options;
    options.withMask = true;
    std::string path = Scratch("masked.ilbm");
    ASSERT_TRUE(IffWriteFile(path, IffIlbmFile(frames[0], options)));
    std::vector<KinoconvFrame> shown = PlayColour(path);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(SameFrame(shown[0], IffImageIndices(frames[0]), nullptr, 320, 200, 0));
    std::remove(path.c_str());
}

TEST(IffColour, WithoutTheOptionPlaneZeroStaysBlackOnWhite) {
    std::string path = Scratch("plain.anim");
    ASSERT_TRUE(IffWriteFile(path, IffAnimFile(IffPatternFrames(320, 200, 3, 3))));
    std::vector<KinoconvFrame> frames;
    KinoconvOptions options;
    options.in = path;
    std::string error;
    ASSERT_EQ(KinoconvPlay(options, Collect, &frames, &error), 0) << error;
    ASSERT_FALSE(frames.empty());
    for (const KinoconvFrame& frame : frames) {
        EXPECT_EQ(frame.mode, 0x0D);
        for (uint8_t index : frame.indices)
            ASSERT_TRUE(index == 0 || index == 23);
    }
    std::remove(path.c_str());
}

} // namespace
