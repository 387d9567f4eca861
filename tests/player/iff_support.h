// Shared pieces of the IFF decoder's tests: an in-process headless run of
// PlayIffFile over a file's bytes, plane-0 CRCs, and ffmpeg's decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/crc_hex.h"
#include "tools/iff_writer.h"

struct IffRunOptions {
    int16_t loops = 1;
    int fades = 0;
    std::string script;
    bool quitAllBefore = false; // as after Q in an earlier animation
    long failAllocAfterCalls = -1;
    long failAllocAfterBytes = -1;
    std::string captureDir; // with PNG frames when set
};

struct IffRunResult {
    int16_t answer = -1;
    std::string log;
    std::vector<std::string> frameCrcs; // plane-0 CRC per captured frame
    uint32_t frameWaits = 0;
    std::vector<uint8_t> display; // the 65536 bytes of display memory afterwards
    uint8_t currentMode = 0;
    long blocksLeft = 0; // blocks still in use after the call
    int dacLoads = 0;    // "dac" lines of the log
};

// Plays the bytes as a file; a second set of bytes, when given, is played
// right after in the same run (for what one call leaves to the next).
IffRunResult RunIff(const IffBytes& file, const IffRunOptions& options = {},
                    const IffBytes* second = nullptr, IffRunResult* secondResult = nullptr);

// The CRC the capture shows for a plane whose rows are 40 bytes: its first
// 8000 bytes (shorter planes are padded with clear bits).
std::string IffScreenCrc(const IffBytes& plane);
// Plane 0 of each frame as the capture should show it.
std::vector<std::string> IffExpectedCrcs(const std::vector<IffImage>& frames);

// A scratch file name under /tmp for this process.
std::string IffScratchPath(const std::string& name);

// ffmpeg's frames of a file: palette indices, width x height each. False
// (with a reason) when ffmpeg is missing or fails.
bool IffFfmpegFrames(const std::string& path, int width, int height,
                     std::vector<std::vector<uint8_t>>& frames, std::string& why);
bool IffHaveFfmpeg();
// Bit 0 of each index, packed into rows of rowBytes bytes (MSB leftmost).
IffBytes IffPlaneZero(const std::vector<uint8_t>& indices, int width, int height, int rowBytes);
