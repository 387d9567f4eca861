// Plane 0 of every frame we show against ffmpeg's decoding of the same file
// (bit 0 of each pixel's palette index), for files of our writer and for
// the real files in the fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iff_support.h"
#include "tools/iff_writer.h"

namespace {

IffBytes ReadHostFile(const std::string& path) {
    IffBytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Width, height and masking from the first BMHD of a file.
bool FindBmhd(const IffBytes& file, int& width, int& height, int& masking) {
    for (size_t k = 0; k + 28 <= file.size(); k++)
        if (std::memcmp(&file[k], "BMHD", 4) == 0) {
            width = file[k + 8] << 8 | file[k + 9];
            height = file[k + 10] << 8 | file[k + 11];
            masking = file[k + 17];
            return true;
        }
    return false;
}

// Compares each captured frame with ffmpeg's frame, first 200 rows.
void CompareAnim(const std::string& path, const IffBytes& file) {
    int width = 0, height = 0, masking = 0;
    ASSERT_TRUE(FindBmhd(file, width, height, masking));
    ASSERT_EQ(width, 320);
    std::vector<std::vector<uint8_t>> frames;
    std::string why;
    ASSERT_TRUE(IffFfmpegFrames(path, width, height, frames, why)) << why;
    IffRunResult run = RunIff(file);
    EXPECT_EQ(run.answer, 1);
    ASSERT_EQ(run.frameCrcs.size(), frames.size());
    for (size_t k = 0; k < frames.size(); k++) {
        int rows = height < 200 ? height : 200;
        IffBytes plane = IffPlaneZero(frames[k], width, rows, 40);
        EXPECT_EQ(run.frameCrcs[k], IffScreenCrc(plane)) << "frame " << k;
    }
}

TEST(IffFfmpeg, WriterAnimsWithTwoPictures) {
    if (!IffHaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        uint8_t interleave;
        int planes;
        uint16_t height;
        int frames;
    };
    const Case cases[] = {{2, 5, 200, 24}, {0, 1, 200, 9}, {0, 3, 256, 12}, {2, 8, 200, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interleave " << int(c.interleave) << ", " << c.planes
                                        << " planes, height " << c.height);
        IffAnimOptions options;
        options.interleave = c.interleave;
        IffBytes file = IffAnimFile(IffPatternFrames(320, c.height, c.planes, c.frames), options);
        std::string path = IffScratchPath("ffmpeg.anim");
        ASSERT_TRUE(IffWriteFile(path, file));
        CompareAnim(path, file);
        std::remove(path.c_str());
    }
}

TEST(IffFfmpeg, RealAnimation) {
    if (!IffHaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string path = std::string(KINO_FIXTURES) + "/iff/pydpainter__color-balls.anim";
    IffBytes file = ReadHostFile(path);
    ASSERT_FALSE(file.empty()) << path;
    CompareAnim(path, file);
}

TEST(IffFfmpeg, RealPicturesShowPlaneZeroAtTheirRowLength) {
    if (!IffHaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const char* names[] = {
        "Amiga-ball", "RaytracedHiRes", "RaytracedLoRes",           "asteroid_field",
        "blueball",   "cycles",         "flower_garden_360x288_32c"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string path = std::string(KINO_FIXTURES) + "/iff/pydpainter__" + name + ".iff";
        IffBytes file = ReadHostFile(path);
        ASSERT_FALSE(file.empty()) << path;
        int width = 0, height = 0, masking = 0;
        ASSERT_TRUE(FindBmhd(file, width, height, masking));
        // A mask plane would be read as picture rows; none of these has one.
        ASSERT_NE(masking, 1);
        std::vector<std::vector<uint8_t>> frames;
        std::string why;
        ASSERT_TRUE(IffFfmpegFrames(path, width, height, frames, why)) << why;
        ASSERT_EQ(frames.size(), 1u);

        IffRunResult run = RunIff(file);
        EXPECT_EQ(run.answer, 1);
        EXPECT_EQ(run.blocksLeft, 0);
        EXPECT_EQ(run.currentMode, 0x0D);
        EXPECT_EQ(run.frameWaits, 0u);
        // Rows at the picture's own length from the start of display memory;
        // only the bits inside the width are compared (the rest is padding).
        int rowBytes = IffRowBytes(uint16_t(width));
        IffBytes plane = IffPlaneZero(frames[0], width, height, rowBytes);
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                size_t at = size_t(y) * rowBytes + size_t(x >> 3);
                if (at >= 8000) continue;
                uint8_t bit = uint8_t(0x80 >> (x & 7));
                if ((run.display[at] & bit) != (plane[at] & bit)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
