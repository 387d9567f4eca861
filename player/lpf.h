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
// DecodeLpfRecord over a buffer of count bytes: drawing also ends, without
// reading further, where the buffer ends (or a code's bytes are cut off)
// before the end code. Answers 1.
int DecodeLpfRecordBounded(const uint8_t* codes, uint32_t count, uint8_t* display, uint16_t width,
                           uint16_t height);
