// kinoconv: its GIFs read back by ffmpeg give the frames the player showed,
// pixel for pixel and frame by frame; its other outputs, options and
// failures.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/machine.h"
#include "player/playlist.h"
#include "tools/iff_writer.h"
#include "tools/kinoconv.h"
#include "tools/lpf_writer.h"

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        char pattern[] = "/tmp/kino_conv_XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void Collect(void* context, const KinoconvFrame& frame) {
    static_cast<std::vector<KinoconvFrame>*>(context)->push_back(frame);
}

std::vector<KinoconvFrame> Played(const KinoconvOptions& options) {
    std::vector<KinoconvFrame> frames;
    std::string error;
    EXPECT_EQ(KinoconvPlay(options, Collect, &frames, &error), 0) << error;
    return frames;
}

// The frames as a GIF shows them: a frame equal to the one before only
// lengthens it.
std::vector<KinoconvFrame> Merged(const std::vector<KinoconvFrame>& frames) {
    std::vector<KinoconvFrame> out;
    for (const KinoconvFrame& f : frames) {
        if (!out.empty() && out.back().indices == f.indices && out.back().dac == f.dac) {
            out.back().duration += f.duration;
            continue;
        }
        out.push_back(f);
    }
    return out;
}

// ffmpeg's RGB24 frames of a file, one per frame stored.
std::vector<std::vector<uint8_t>> FfmpegRgb(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    std::string command = "ffmpeg -v error -i '" + path +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    std::vector<uint8_t> buffer(320 * 200 * 3);
    while (std::fread(buffer.data(), 1, buffer.size(), pipe) == buffer.size())
        frames.push_back(buffer);
    pclose(pipe);
    return frames;
}

// Each frame's delay in centiseconds as the GIF stores it (ffmpeg reads
// delays below 2 as 10, as browsers do, so it cannot tell them).
std::vector<long> GifDelays(const std::string& path) {
    std::vector<long> delays;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return delays;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; i++) {
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
                delays.push_back(control.DelayTime);
        }
    }
    DGifCloseFile(gif, &error);
    return delays;
}

// Converts IN to a GIF and checks ffmpeg's reading of it against the frames
// the player showed.
void CheckGif(const std::string& in, const Scratch& scratch, bool colour = false) {
    KinoconvOptions options;
    options.in = in;
    options.out = scratch / "out.gif";
    options.colourIff = colour;
    std::vector<KinoconvFrame> shown = Merged(Played(options));
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(KinoconvRun(options), 0);
    std::vector<std::vector<uint8_t>> decoded = FfmpegRgb(options.out);
    ASSERT_EQ(decoded.size(), shown.size());
    for (size_t k = 0; k < shown.size(); k++)
        ASSERT_TRUE(decoded[k] == KinoconvRgb(shown[k])) << "frame " << k;
    // The delays add up to the time shown, to the centisecond.
    std::vector<long> delays = GifDelays(options.out);
    ASSERT_EQ(delays.size(), shown.size());
    uint64_t units = 0;
    long total = 0;
    for (size_t k = 0; k < shown.size(); k++) {
        units += shown[k].duration;
        total += delays[k];
    }
    long expected = long((units * 25600 + 1193182 / 2) / 1193182);
    EXPECT_NEAR(total, expected, 1);
}

TEST(Kinoconv, GifsReadBackAsTheFramesShown) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Scratch scratch;
    // Small changes (a sprite: small rectangles), and empty records.
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("sprite", 12, 320, 200, frames));
    frames.insert(frames.begin() + 4, frames[3]);
    LpfFramesOptions lpf;
    lpf.palette = LpfRainbowPalette();
    lpf.loopBack = true;
    ASSERT_TRUE(
        LpfSaveFile(scratch / "sprite.anm", LpfBuildFile(LpfAnimationFromFrames(frames, lpf))));
    CheckGif(scratch / "sprite.anm", scratch);
    // A picture smaller than the screen, centred.
    ASSERT_TRUE(LpfMakeFrames("plasma", 6, 160, 100, frames));
    lpf.width = 160;
    lpf.height = 100;
    lpf.loopBack = false;
    ASSERT_TRUE(
        LpfSaveFile(scratch / "small.anm", LpfBuildFile(LpfAnimationFromFrames(frames, lpf))));
    CheckGif(scratch / "small.anm", scratch);
    // IFF in mode 0Dh: plane 0 black on white.
    IffAnimOptions iff;
    iff.interleave = 1;
    ASSERT_TRUE(
        IffWriteFile(scratch / "balls.anim", IffAnimFile(IffPatternFrames(320, 200, 3, 8), iff)));
    CheckGif(scratch / "balls.anim", scratch);
    // The same in colour: mode 13h with the file's palette.
    CheckGif(scratch / "balls.anim", scratch, true);
}

TEST(Kinoconv, RealLpfFileReadsBackAsShown) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string bomb = std::string(KINO_FIXTURES) + "/lpf/anm2gif__bomb.anm";
    if (!std::filesystem::exists(bomb)) GTEST_SKIP() << "no fixture " << bomb;
    Scratch scratch;
    CheckGif(bomb, scratch);
}

// The frames kinoconv writes are the ones the player's own capture records
// when it plays the file (kinovue -o with a capture), picture for picture.
TEST(Kinoconv, FramesAreThoseOfThePlayersCapture) {
    Scratch scratch;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("sprite", 9, 320, 200, frames));
    LpfFramesOptions lpf;
    lpf.palette = LpfRainbowPalette();
    lpf.framesPerSecond = 15;
    ASSERT_TRUE(
        LpfSaveFile(scratch / "sprite.anm", LpfBuildFile(LpfAnimationFromFrames(frames, lpf))));
    KinoconvOptions options;
    options.in = scratch / "sprite.anm";
    std::vector<KinoconvFrame> shown = Played(options);

    PcHeadlessUse(PcHeadlessOptions{});
    std::string in = options.in;
    char program[] = "kinovue", quiet[] = "-s", once[] = "-o";
    char* argv[] = {program, quiet, once, in.data(), nullptr};
    testing::internal::CaptureStdout();
    ASSERT_EQ(KinovueMain(4, argv), 0);
    testing::internal::GetCapturedStdout();
    PcHeadlessRelease();
    std::vector<std::string> crcs;
    std::istringstream log(PcHeadlessLog());
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string word, seq, time, mode, crc;
        if (fields >> word && word == "frame" && fields >> seq >> time >> mode >> crc &&
            mode == "13")
            crcs.push_back(crc);
    }
    // The capture's last line repeats the last wait's picture at the return.
    ASSERT_EQ(crcs.size(), shown.size() + 1);
    for (size_t k = 0; k < shown.size(); k++) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x",
                      PcCrc32(0, shown[k].indices.data(), shown[k].indices.size()));
        EXPECT_EQ(crcs[k], hex) << "frame " << k;
    }
}

TEST(Kinoconv, PngFramesAndRangeOfFrames) {
    Scratch scratch;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("bands", 10, 320, 200, frames));
    LpfFramesOptions lpf;
    lpf.palette = LpfRainbowPalette();
    ASSERT_TRUE(
        LpfSaveFile(scratch / "bands.anm", LpfBuildFile(LpfAnimationFromFrames(frames, lpf))));
    KinoconvOptions options;
    options.in = scratch / "bands"; // ".anm" is tried, as the player does
    options.out = scratch / "f%d.png";
    options.from = 3;
    options.to = 5;
    ASSERT_EQ(KinoconvRun(options), 0);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(std::filesystem::exists(scratch / ("f" + std::to_string(k) + ".png")),
                  k >= 3 && k <= 5)
            << k;
    // Two passes give twice the frames, the first picture again at the start
    // of the second.
    options.out = scratch / "all.gif";
    options.from = 0;
    options.to = -1;
    options.passes = 2;
    std::vector<KinoconvFrame> two = Played(options);
    ASSERT_EQ(two.size(), 20u);
    EXPECT_EQ(two[10].indices, two[0].indices);
}

TEST(Kinoconv, ConstantRateStreams) {
    Scratch scratch;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("bands", 6, 320, 200, frames));
    frames.insert(frames.begin() + 2, frames[1]); // an empty record: one frame more
    LpfFramesOptions lpf;
    lpf.palette = LpfRainbowPalette();
    lpf.framesPerSecond = 5;
    ASSERT_TRUE(
        LpfSaveFile(scratch / "five.anm", LpfBuildFile(LpfAnimationFromFrames(frames, lpf))));
    KinoconvOptions options;
    options.in = scratch / "five.anm";
    options.out = scratch / "out.y4m";
    ASSERT_EQ(KinoconvRun(options), 0);
    std::string y4m = ReadFile(options.out);
    // The file's own rate, 5 frames in 18 ticks: a period of 921 units.
    std::string header = "YUV4MPEG2 W320 H200 F1193182:235776 Ip A1:1 C444\n";
    ASSERT_EQ(y4m.substr(0, header.size()), header);
    size_t frameBytes = 6 + 320 * 200 * 3;
    EXPECT_EQ((y4m.size() - header.size()) % frameBytes, 0u);
    EXPECT_EQ((y4m.size() - header.size()) / frameBytes, 7u);
    // -f sets the rate, of the play and of the stream.
    options.rate = 10;
    options.out = scratch / "ten.y4m";
    ASSERT_EQ(KinoconvRun(options), 0);
    std::string ten = ReadFile(options.out);
    EXPECT_EQ(ten.substr(0, 30), "YUV4MPEG2 W320 H200 F1193182:1");
    std::vector<KinoconvFrame> at10 = Played(options);
    ASSERT_EQ(at10.size(), 7u);
    EXPECT_EQ(at10[1].duration, 460u);
    // Raw frames on standard output, nothing else in between.
    std::string command = std::string(KINO_BIN_DIR) + "/kinoconv -f 10 '" + options.in + "' -";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string raw;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        raw.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_EQ(raw.size(), 7u * 320 * 200 * 3);
    std::vector<uint8_t> first = KinoconvRgb(at10[0]);
    EXPECT_EQ(raw.substr(0, first.size()), std::string(first.begin(), first.end()));
}

// A signal during a conversion stops the player as Q does; the frames so
// far are not the whole file, so the conversion fails.
void SignalAtThirdFrame(void* context, const KinoconvFrame& frame) {
    (*static_cast<int*>(context))++;
    if (frame.number == 2) raise(SIGTERM);
}

TEST(Kinoconv, ASignalIsAFailureNotAShortFile) {
    Scratch scratch;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("bands", 10, 320, 200, frames));
    ASSERT_TRUE(LpfSaveFile(scratch / "bands.anm",
                            LpfBuildFile(LpfAnimationFromFrames(frames, LpfFramesOptions{}))));
    KinoconvOptions options;
    options.in = scratch / "bands.anm";
    options.passes = 20;
    int handed = 0;
    std::string error;
    EXPECT_EQ(KinoconvPlay(options, SignalAtThirdFrame, &handed, &error), 4);
    EXPECT_LT(handed, 10);
    EXPECT_FALSE(error.empty());
    // The next conversion is not taken for interrupted.
    options.passes = 1;
    EXPECT_EQ(Played(options).size(), 10u);
}

TEST(Kinoconv, FailuresLeaveAnExistingOutputAlone) {
    Scratch scratch;
    std::ofstream(scratch / "keep.gif") << "precious";
    std::ofstream(scratch / "keep.y4m") << "precious";
    std::ofstream(scratch / "text.anm") << "not an animation at all";
    // IFF files with nothing to show, and a large-page file without records.
    auto save = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(scratch / name, std::ios::binary) << bytes;
    };
    using namespace std::string_literals;
    save("sound.aiff", "FORM\0\0\0\x0c"s + "AIFFSSND\0\0\0\0"s);
    save("empty.anim", "FORM\0\0\0\x04"s + "ANIM"s);
    std::string lpf(2816, '\0');
    lpf.replace(0, 4, "LPF ");
    lpf.replace(16, 4, "ANIM");
    lpf[14] = char(1280 & 0xFF);
    lpf[15] = char(1280 >> 8);
    save("norecords.anm", lpf);
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("bands", 3, 320, 200, frames));
    ASSERT_TRUE(LpfSaveFile(scratch / "bands.anm",
                            LpfBuildFile(LpfAnimationFromFrames(frames, LpfFramesOptions{}))));
    struct Case {
        std::string in, out;
        int status;
        long from = 0;
    };
    const Case cases[] = {
        {scratch / "missing.anm", scratch / "keep.gif", 1},
        {scratch / "text.anm", scratch / "keep.gif", 1},
        {scratch / "text.anm", scratch / "keep.y4m", 1},
        {scratch / "sound.aiff", scratch / "keep.gif", 1},
        {scratch / "sound.aiff", scratch / "keep.y4m", 1},
        {scratch / "empty.anim", scratch / "keep.gif", 1},
        {scratch / "norecords.anm", scratch / "keep.gif", 1},
        {scratch / "norecords.anm", scratch / "keep.y4m", 1},
        {scratch / "bands.anm", scratch / "keep.gif", 1, 100}, // no frame in the range
        {scratch / "text.anm", scratch / "out.bmp", 64},
        {scratch / "text.anm", scratch / "no_number.png", 64},
        {scratch / "text.anm", scratch / "no_folder/out.gif", 3},
        {scratch / "bands.anm", scratch / "no_folder/f%d.png", 3},
    };
    for (const Case& c : cases) {
        KinoconvOptions options;
        options.in = c.in;
        options.out = c.out;
        options.from = c.from;
        EXPECT_EQ(KinoconvRun(options), c.status) << c.in << " -> " << c.out;
    }
    EXPECT_EQ(ReadFile(scratch / "keep.gif"), "precious");
    EXPECT_EQ(ReadFile(scratch / "keep.y4m"), "precious");
    EXPECT_FALSE(std::filesystem::exists(scratch / "keep.gif.part"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "keep.y4m.part"));
    // A good conversion still replaces the file.
    KinoconvOptions options;
    options.in = scratch / "bands.anm";
    options.out = scratch / "keep.y4m";
    ASSERT_EQ(KinoconvRun(options), 0);
    EXPECT_EQ(ReadFile(scratch / "keep.y4m").substr(0, 9), "YUV4MPEG2");
}

} // namespace
