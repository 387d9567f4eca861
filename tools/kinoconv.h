// kinoconv: an animation played through the player's own decoders on the
// headless driver (no window, the virtual clock) and written out as an
// animated GIF, numbered PNGs, a YUV4MPEG2 stream or raw RGB frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class KinoconvFormat {
    Gif, // OUT.gif: the changed rectangle of each frame, its palette, its delay
    Png, // OUT with %d: one 8-bit indexed PNG per frame, %d its frame number
    Y4m, // OUT.y4m (or -.y4m, standard output): 4:4:4 frames at the constant rate
    Raw, // -: 320 x 200 RGB24 frames on standard output at the constant rate
};

struct KinoconvOptions {
    std::string in;     // a DOS or host path; ".anm" is tried as the player does
    std::string out;    // by its form: *.gif, *%d*, *.y4m, "-"
    int16_t rate = 0;   // frames per 18 ticks; 0: the file's own rate
    int16_t passes = 1; // passes of the player over the file
    bool colourIff = false;
    long from = 0; // first frame written (frames count from 0 as shown)
    long to = -1;  // last frame written; -1: to the end
};

// A frame as the player showed it, with how long it stayed on the screen.
struct KinoconvFrame {
    long number = 0;              // frames count from 0 in the order shown
    uint32_t start = 0;           // virtual time in timer units when it was shown
    uint32_t duration = 0;        // units until the next frame
    uint8_t mode = 0;             // 13h or 0Dh
    std::vector<uint8_t> indices; // 64000 DAC register numbers, row by row
    std::vector<uint8_t> dac;     // 768 six-bit values
};

// The output form named by out; false when none fits.
bool KinoconvFormatOf(const std::string& out, KinoconvFormat& format);

// Plays the file and hands each finished frame (in order; pictures in text
// mode are left out, and a last picture that repeats the one before is
// merged into it) to sink. Answers 0, or an exit status with a message in
// *error: 1 the file cannot be opened or is not an animation, 2 the player
// could not start, 4 a signal (SIGINT, SIGTERM, SIGHUP) stopped the player.
// *error is empty when the player has said it already.
int KinoconvPlay(const KinoconvOptions& options,
                 void (*sink)(void* context, const KinoconvFrame& frame), void* context,
                 std::string* error);

// The whole conversion. Answers the exit status (0 done; 1 input; 3 output
// could not be written; 4 interrupted), with the reason on standard error.
// After a failure an existing OUT is as it was.
int KinoconvRun(const KinoconvOptions& options);

// The 8-bit RGB of a frame, row by row (DAC values scaled as (v << 2) | (v >> 4)).
std::vector<uint8_t> KinoconvRgb(const KinoconvFrame& frame);

// The timer units of one frame period at rate (4608 / rate, rate below 1 as 1).
uint32_t KinoconvPeriod(int16_t rate);
