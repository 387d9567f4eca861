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

// Every module of the player back to its start-of-program state (tests and
// fuzzers run many programs in one process). Nothing may be held: palettes,
// saved picture and machine are closed.
void KinovueReset();
// What a harness needs to call one decoder: KinovueReset, FrameRate := rate,
// the machine started (PcStart), the palettes and the saved picture. False,
// with nothing left held, when the machine does not start or the buffers
// cannot be had.
bool KinovueOpen(int16_t rate = 15);
// Gives back what KinovueOpen took and stops the machine.
void KinovueClose();

// The program named at the start of the lines about names that could not be
// played ("kinovue" until changed; name must outlive the run). KinovueReset
// puts "kinovue" back.
void KinovueSetProgramName(const char* name);
// True when a name given since KinovueReset could not be played (not found,
// not an animation, nothing matched); the line has been said on standard error.
bool KinovueNameFailed();

// Replaces the two decoders (tests count their calls and choose their
// answers); null puts the real PlayLpfFile or PlayIffFile back.
void KinovueSetDecoders(KinoDecoder lpf, KinoDecoder iff);
