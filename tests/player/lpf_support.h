// Shared pieces of the LPF decoder's tests: one in-process headless run of
// PlayLpfFile over a file's bytes, and what it showed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/crc_hex.h"

struct LpfFrameLine {
    uint32_t time = 0;
    std::string mode;
    std::string crcPicture;
    std::string crcDac;
};

struct LpfRunResult {
    int16_t answer = -1;
    std::string printed;              // standard output of the call
    std::string log;                  // the capture log
    std::vector<LpfFrameLine> frames; // one per frame wait begun, then the return
    uint32_t frameWaits = 0;
    std::vector<uint8_t> display; // the 65536 bytes of display memory afterwards
    std::vector<uint8_t> dac;     // 768 DAC bytes afterwards
    uint8_t currentMode = 0;
    long blocksLeft = 0; // blocks still in use after the call (palettes aside)
};

struct LpfRunOptions {
    int16_t loops = 1;
    int fades = 0;
    std::string script;
    bool quitAllBefore = false; // as after Q in an earlier animation
    long failAllocAfterCalls = -1;
    std::string captureDir; // with PNG frames when set
};

LpfRunResult RunLpf(const std::vector<uint8_t>& file, const LpfRunOptions& options);

// A 320 x 200 screen with a smaller picture centred in it, as the decoder places it.
std::vector<uint8_t> LpfCentred(const std::vector<uint8_t>& picture, uint16_t width,
                                uint16_t height);
// A scratch file name under /tmp for this process.
std::string LpfScratchPath(const std::string& name);
