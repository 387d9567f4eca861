#include "iff_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/iff_play.h"
#include "player/playlist.h"

std::string IffScratchPath(const std::string& name) {
    return "/tmp/kino_iff_" + std::to_string(getpid()) + "_" + name;
}

std::string IffScreenCrc(const IffBytes& plane) {
    IffBytes screen(8000, 0);
    std::memcpy(screen.data(), plane.data(), std::min<size_t>(plane.size(), 8000));
    return Crc32Hex(screen.data(), screen.size());
}

std::vector<std::string> IffExpectedCrcs(const std::vector<IffImage>& frames) {
    std::vector<std::string> crcs;
    for (const IffImage& frame : frames)
        crcs.push_back(IffScreenCrc(frame.planes[0]));
    return crcs;
}

static int16_t PlayBytes(const IffBytes& bytes, const IffRunOptions& options) {
    DosFile* handle = DosOpenMemory(bytes.data(), bytes.size());
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return -1;
    if (options.failAllocAfterCalls >= 0 || options.failAllocAfterBytes >= 0)
        DosFailAllocAfter(options.failAllocAfterCalls, options.failAllocAfterBytes);
    int16_t answer = PlayIffFile(handle, options.loops, options.fades);
    DosAllocNormal();
    DosClose(handle);
    return answer;
}

static void Collect(IffRunResult& result, long blocksBefore, size_t logFrom) {
    result.blocksLeft = DosBlocksInUse() - blocksBefore;
    result.currentMode = Display.CurrentMode;
    result.display.assign(PcDisplayMemory(), PcDisplayMemory() + kPcDisplayBytes);
    result.frameWaits = PcHeadlessFrameWaits();
    std::string log = PcHeadlessLog();
    result.log = log.substr(std::min(logFrom, log.size()));
    std::istringstream lines(result.log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, seq, time, mode, crc;
        words >> kind;
        if (kind == "dac") result.dacLoads++;
        if (kind != "frame") continue;
        words >> seq >> time >> mode >> crc;
        result.frameCrcs.push_back(crc);
    }
}

IffRunResult RunIff(const IffBytes& file, const IffRunOptions& options, const IffBytes* second,
                    IffRunResult* secondResult) {
    IffRunResult result;
    PcHeadlessOptions headless;
    headless.script = options.script;
    headless.captureDir = options.captureDir;
    headless.png = !options.captureDir.empty();
    PcHeadlessUse(headless);
    EXPECT_TRUE(KinovueOpen());
    long blocksBefore = DosBlocksInUse();
    Playback.QuitAll = options.quitAllBefore;

    result.answer = PlayBytes(file, options);
    Collect(result, blocksBefore, 0);
    if (second != nullptr) {
        size_t logFrom = PcHeadlessLog().size();
        IffRunOptions plain;
        plain.loops = options.loops;
        secondResult->answer = PlayBytes(*second, plain);
        Collect(*secondResult, blocksBefore, logFrom);
    }
    KinovueClose();
    PcHeadlessRelease();
    return result;
}

bool IffHaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

bool IffFfmpegFrames(const std::string& path, int width, int height,
                     std::vector<std::vector<uint8_t>>& frames, std::string& why) {
    frames.clear();
    std::string command = "ffmpeg -v error -i '" + path +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt pal8 - 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        why = "popen failed";
        return false;
    }
    // pal8 raw frames carry their 1024-byte palette after the indices.
    size_t frameBytes = size_t(width) * height;
    std::vector<uint8_t> buffer(frameBytes + 1024);
    while (std::fread(buffer.data(), 1, buffer.size(), pipe) == buffer.size())
        frames.emplace_back(buffer.begin(), buffer.begin() + long(frameBytes));
    int status = pclose(pipe);
    if (status != 0 || frames.empty()) {
        why = "ffmpeg failed on " + path;
        return false;
    }
    return true;
}

IffBytes IffPlaneZero(const std::vector<uint8_t>& indices, int width, int height, int rowBytes) {
    IffBytes plane(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (indices[size_t(y) * width + size_t(x)] & 1)
                plane[size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    return plane;
}
