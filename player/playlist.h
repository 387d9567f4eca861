// The entry routine and the playlist: options, usage, single files, wildcard
// patterns, list files, passes, shut-down.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

// An animation decoder: (file open at offset 0, loop count, fades) -> 0 when
// it refuses the file, else non-zero.
using KinoDecoder = int16_t (*)(DosFile* file, int16_t loops, int fades);

int16_t PlayFile(const char* name, int16_t loops, int fades);
int16_t PlayWildcard(const char* pattern, int16_t loops, int fades);
int16_t PlayListFile(const char* name, int16_t rate);
void SplitDirectory(char* path);
void PrintCredits();

// The whole program: argc/argv as main has them. Answers the exit status.
int KinovueMain(int argc, char** argv);

// Replaces the two decoders (tests count their calls and choose their
// answers); null puts the real PlayLpfFile or PlayIffFile back.
void KinovueSetDecoders(KinoDecoder lpf, KinoDecoder iff);
