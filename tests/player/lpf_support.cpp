#include "lpf_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/lpf.h"
#include "player/playlist.h"
#include "tools/lpf_writer.h"

std::string LpfScratchPath(const std::string& name) {
    return "/tmp/kino_lpf_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> LpfCentred(const std::vector<uint8_t>& picture, uint16_t width,
                                uint16_t height) {
    std::vector<uint8_t> screen(64000, 0);
    size_t top = (200 - height) / 2, left = (320 - width) / 2;
    for (size_t y = 0; y < height; y++)
        std::memcpy(&screen[(top + y) * 320 + left], &picture[y * width], width);
    return screen;
}

LpfRunResult RunLpf(const std::vector<uint8_t>& file, const LpfRunOptions& options) {
    LpfRunResult result;

    PcHeadlessOptions headless;
    headless.script = options.script;
    headless.captureDir = options.captureDir;
    headless.png = !options.captureDir.empty();
    PcHeadlessUse(headless);
    EXPECT_TRUE(KinovueOpen());
    long blocksBefore = DosBlocksInUse();
    Playback.QuitAll = options.quitAllBefore;

    DosFile* handle = DosOpenMemory(file.data(), file.size());
    EXPECT_NE(handle, nullptr);
    if (options.failAllocAfterCalls >= 0) DosFailAllocAfter(options.failAllocAfterCalls, -1);
    testing::internal::CaptureStdout();
    result.answer = PlayLpfFile(handle, options.loops, options.fades);
    result.printed = testing::internal::GetCapturedStdout();
    DosAllocNormal();
    DosClose(handle);

    result.blocksLeft = DosBlocksInUse() - blocksBefore;
    result.currentMode = Display.CurrentMode;
    result.display.assign(PcDisplayMemory(), PcDisplayMemory() + kPcDisplayBytes);
    result.dac.assign(PcDac(), PcDac() + kPcDacBytes);
    result.frameWaits = PcHeadlessFrameWaits();
    result.log = PcHeadlessLog();
    std::istringstream lines(result.log);
    std::string kind;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        words >> kind;
        if (kind != "frame") continue;
        LpfFrameLine frame;
        uint32_t seq;
        words >> seq >> frame.time >> frame.mode >> frame.crcPicture >> frame.crcDac;
        result.frames.push_back(frame);
    }
    KinovueClose();
    PcHeadlessRelease();
    return result;
}
