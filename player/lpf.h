// The LPF large-page animation decoder.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

// 0 when the file is refused (either tag wrong), else 1.
int16_t PlayLpfFile(DosFile* file, int16_t loops, int fades);
// Four bytes, the first most significant.
uint32_t ReadLongBE(DosFile* file);
uint8_t ReadByte(DosFile* file);
int ReadLpfPalette(DosFile* file);
int DecodeLpfRecord(const uint8_t* codes, uint8_t* display, uint16_t width, uint16_t height);
