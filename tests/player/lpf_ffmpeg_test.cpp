// Every frame the decoder shows, against ffmpeg's decoding of the same
// record: files from the writer and a real file whose pages are stored out
// of record order. ffmpeg takes the long skip 4000h and the long forms with a
// count of 0 wrongly; for records that use them it decodes a rewritten file
// without those forms, which draws the same pictures by the code table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lpf_support.h"
#include "tools/lpf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

struct PeerFrame {
    uint32_t record; // its pts
    Bytes picture;   // width x height indices
    Bytes palette;   // 1024 bytes
};

// ffmpeg's frames with the record number of each.
std::vector<PeerFrame> FfmpegFrames(const std::string& path, uint16_t width, uint16_t height) {
    std::vector<PeerFrame> frames;
    std::istringstream pts(Output("ffprobe -v error -show_frames -show_entries frame=pts -of "
                                  "csv=p=0 '" +
                                  path + "'"));
    std::string raw = Output("ffmpeg -nostdin -v error -i '" + path +
                             "' -fps_mode passthrough -f rawvideo -pix_fmt pal8 -");
    size_t frameBytes = size_t(width) * height + 1024;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        PeerFrame frame;
        pts >> frame.record;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(raw.data() + at);
        frame.picture.assign(bytes, bytes + frameBytes - 1024);
        frame.palette.assign(bytes + frameBytes - 1024, bytes + frameBytes);
        frames.push_back(frame);
    }
    return frames;
}

// Compares our frame of each record with ffmpeg's frames of `peerPath`
// whose record number is below `upTo`; answers how many were compared.
int CompareWithFfmpeg(const LpfRunResult& run, const std::string& peerPath, uint16_t width,
                      uint16_t height, uint32_t upTo, const std::string& name) {
    std::vector<PeerFrame> peer = FfmpegFrames(peerPath, width, height);
    EXPECT_FALSE(peer.empty()) << name;
    int compared = 0;
    for (const PeerFrame& frame : peer) {
        if (frame.record >= upTo) continue;
        if (frame.record >= run.frames.size()) {
            ADD_FAILURE() << name << ": ffmpeg shows record " << frame.record << " we never drew";
            continue;
        }
        Bytes screen = width == 320 && height == 200 ? frame.picture
                                                     : LpfCentred(frame.picture, width, height);
        EXPECT_EQ(run.frames[frame.record].crcPicture, Crc32Hex(screen.data(), 64000))
            << name << ", record " << frame.record;
        compared++;
    }
    // ffmpeg's palette is the file's 8 bits; the DAC holds their top 6.
    Bytes dac(768);
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 3; k++)
            dac[3 * i + k] = uint8_t(peer[0].palette[4 * i + 2 - k] >> 2);
    EXPECT_TRUE(dac == run.dac) << name << ": palette";
    return compared;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LpfFfmpeg, WriterFilesMatchFrameByFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* pattern;
        uint32_t frames;
        uint16_t width, height;
        uint16_t perPage;
        bool loopBack, shuffled, repeats;
    };
    static const Case cases[] = {
        {"bands, loop-back record", "bands", 24, 320, 200, 256, true, false, false},
        {"sprite, pages out of order, empty records", "sprite", 30, 320, 200, 3, true, true, true},
        {"plasma 160 x 100", "plasma", 10, 160, 100, 256, false, false, false},
        {"plasma 200 x 120, pages out of order", "plasma", 8, 200, 120, 2, false, true, false},
        {"noise: long literals", "noise", 4, 320, 200, 256, false, true, false},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> pictures;
        ASSERT_TRUE(LpfMakeFrames(c.pattern, c.frames, c.width, c.height, pictures));
        if (c.repeats) // every fifth frame shown twice: records of size 0
            for (size_t f = pictures.size() - 1; f > 0; f--)
                if (f % 5 == 0) pictures.insert(pictures.begin() + long(f), pictures[f]);
        LpfFramesOptions options;
        options.width = c.width;
        options.height = c.height;
        options.palette = LpfRainbowPalette();
        options.maxRecordsPerPage = c.perPage;
        options.loopBack = c.loopBack;
        options.reversePages = c.shuffled;
        Bytes file = LpfBuildFile(LpfAnimationFromFrames(pictures, options));
        std::string path = LpfScratchPath("peer.anm");
        ASSERT_TRUE(LpfSaveFile(path, file));
        LpfRunResult run = RunLpf(file, {});
        int compared = CompareWithFfmpeg(run, path, c.width, c.height, UINT32_MAX, c.name);
        EXPECT_GE(compared, int(c.frames) - 1) << c.name;
        std::remove(path.c_str());
    }
}

TEST(LpfFfmpeg, RealFileWithPagesOutOfOrder) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = std::string(KINO_FIXTURES) + "/lpf/anm2gif__bomb.anm";
    Bytes file = ReadAll(path);
    ASSERT_FALSE(file.empty()) << path;
    LpfRunResult run = RunLpf(file, {});
    ASSERT_EQ(run.answer, 1);
    ASSERT_EQ(run.frameWaits, 200u);

    // The rewritten twin: the same records without the forms ffmpeg misreads.
    LpfAnimation anim;
    ASSERT_TRUE(LpfReadFile(file, anim));
    uint32_t firstRewritten = UINT32_MAX;
    for (uint32_t r = 0; r < anim.records.size(); r++) {
        bool changed = false;
        anim.records[r] = LpfPortableCodes(anim.records[r], &changed);
        if (changed && firstRewritten == UINT32_MAX) firstRewritten = r;
    }
    EXPECT_EQ(firstRewritten, 174u);
    std::string twin = LpfScratchPath("bomb_twin.anm");
    ASSERT_TRUE(LpfSaveFile(twin, LpfBuildFile(anim)));

    int before = CompareWithFfmpeg(run, path, 320, 200, firstRewritten, "bomb.anm");
    EXPECT_GE(before, 75);
    int all = CompareWithFfmpeg(run, twin, 320, 200, UINT32_MAX, "bomb.anm rewritten");
    EXPECT_GE(all, 94);
    std::remove(twin.c_str());
}

} // namespace
