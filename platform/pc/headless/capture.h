// Captured frames as files: NNNNNN.png pictures and the frames.log lines.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/machine.h"

// 8-bit indexed, 320 x 200, the DAC as palette scaled to 8 bits by
// (v << 2) | (v >> 4), so 0 -> 0 and 63 -> 255. A mode without a picture
// gives a black one. Answers false when the file cannot be written.
bool PcWritePng(const std::string& path, const PcMachine& machine);

// "frame <seq> <time> <mode> <crc-picture> <crc-dac>" and its siblings,
// each with its newline.
std::string PcFrameLine(uint32_t seq, uint32_t time, const PcMachine& machine);
std::string PcDacLine(uint32_t time, const PcMachine& machine);
std::string PcModeLine(uint32_t time, uint8_t mode);
