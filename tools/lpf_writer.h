// A writer of large-page ("LPF ") animation files, for tests, the demo and
// the benchmark. Pictures are width x height palette indices; records are
// coded with runs, literals and skips, short and long forms, and are packed
// into 64 KiB large pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The picture codes of one record, built code by code. The plain calls pick
// the short form when the count fits it and the long form otherwise (long
// pieces stay below 4000h, the size every reader handles); the explicit
// forms write exactly what they say, for tests of the rare codes.
struct LpfCodes {
    std::vector<uint8_t> bytes;

    void Run(uint32_t count, uint8_t value);
    void Literal(const uint8_t* pixels, uint32_t count);
    void Skip(uint32_t count);
    void End();

    void ShortRun(uint8_t count, uint8_t value);             // 00 c v
    void ShortLiteral(const uint8_t* pixels, uint8_t count); // 1..127, then the bytes
    void ShortSkip(uint8_t count);                           // 80h + count, count 1..127
    void LongSkip(uint16_t word);                            // 80h, word (1..7FFFh)
    void LongLiteral(const uint8_t* pixels, uint16_t count); // 80h, 8000h + count, bytes
    void LongRun(uint16_t count, uint8_t value);             // 80h, C000h + count, v
    void Word(uint16_t word);                                // 80h, any word (raw)
};

// The codes that turn `previous` into `next` (both width x height). With
// `full` every pixel is written (no skips), so the record does not depend on
// what was on the screen before. Width 320 codes the picture as one stream
// (codes cross row ends); other widths code each row on its own, ending each
// row exactly at its end, since the excess of a code is not carried.
LpfCodes LpfEncodeDelta(const uint8_t* previous, const uint8_t* next, uint16_t width,
                        uint16_t height, bool full);

// A whole file from records already coded.
struct LpfAnimation {
    uint16_t width = 320;
    uint16_t height = 200;
    std::array<uint8_t, 768> palette{}; // red, green, blue, 8 bits each
    // Each record's picture codes; an empty vector is a record of size 0.
    std::vector<std::vector<uint8_t>> records;
    bool loopBack = false; // the last record is the loop-back record
    uint16_t framesPerSecond = 15;
    uint16_t maxRecordsPerPage = 256; // a page also ends when 64 KiB are full
    // pageOrder[s] is the logical page stored in slot s of the file; empty:
    // in order. Must be a permutation of 0 .. pages - 1.
    std::vector<uint16_t> pageOrder;
};

// The file's bytes. Every header field is filled as the paint programs do.
std::vector<uint8_t> LpfBuildFile(const LpfAnimation& anim);
// How many large pages the records of anim take (in logical order).
uint16_t LpfPageCount(const LpfAnimation& anim);

// Frames to an animation: record 0 is the first picture coded in full, each
// further record the delta from the frame before (size 0 when nothing
// changed); with loopBack a last record goes back from the last frame to the
// first.
struct LpfFramesOptions {
    uint16_t width = 320;
    uint16_t height = 200;
    std::array<uint8_t, 768> palette{};
    bool loopBack = false;
    uint16_t framesPerSecond = 15;
    uint16_t maxRecordsPerPage = 256;
    bool reversePages = false; // store the large pages last one first
};
LpfAnimation LpfAnimationFromFrames(const std::vector<std::vector<uint8_t>>& frames,
                                    const LpfFramesOptions& options);

// A page order that stores the pages out of record order: the last page
// first, then the others in order (0 stays out of slot 0 whenever there are
// at least two pages).
std::vector<uint16_t> LpfShuffledPageOrder(uint16_t pages);

// Generated test pictures: "bands" (moving diagonal colour bands, every pixel
// changes), "stripes" (the same 40 pixels wide, a long file in 256 pages), "plasma" (a smooth
// moving field), "noise" (random bytes, literal only), "sprite" (a square moving over a still
// background, small deltas).
bool LpfMakeFrames(const std::string& pattern, uint32_t count, uint16_t width, uint16_t height,
                   std::vector<std::vector<uint8_t>>& frames);
// A smooth 256-colour palette (8-bit components).
std::array<uint8_t, 768> LpfRainbowPalette();

// Reads an LPF file's records back in record order (each page by the first
// record number in its header), with its size, palette and loop-back flag.
// False when the tags are wrong or a page does not fit the file.
bool LpfReadFile(const std::vector<uint8_t>& bytes, LpfAnimation& anim);

// The same picture codes without the forms that some other readers take
// wrongly: a long skip of 4000h is cut into smaller ones, and the long
// literal and run with a count of 0, which draw nothing, are left out. Meant for width 320, where a
// code crossing a row end does not matter. Sets *changed when anything was rewritten.
std::vector<uint8_t> LpfPortableCodes(const std::vector<uint8_t>& codes, bool* changed);

bool LpfSaveFile(const std::string& hostPath, const std::vector<uint8_t>& bytes);
