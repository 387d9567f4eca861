// Test hooks of the SDL driver: what the window shows, without a person.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// How the 320 x 200 picture is scaled to the 4:3 rectangle (KINOVUE_SCALE).
enum class PcSdlScale {
    Sharp,   // whole multiples by nearest neighbour, then smoothed (the default)
    Nearest, // nearest neighbour straight to the rectangle
    Integer, // whole multiples only, as near 4:3 as they come, black around
};

// Draws the picture as the window shows it and reads it back as rows of RGB
// triples of the renderer's output size. False when the SDL driver is not
// running or nothing could be read.
bool PcSdlReadBack(std::vector<uint8_t>& rgb, int& width, int& height);
// True while the window is full screen.
bool PcSdlFullscreen();
// The scaling in force, the picture's rectangle in the output, and the
// pictures presented so far (tests of the pacing).
PcSdlScale PcSdlScaling();
bool PcSdlPictureRect(int& x, int& y, int& w, int& h);
uint32_t PcSdlPresents();
// True once the window has been shown (the first graphics mode set).
bool PcSdlShown();
// The driver's window (null when not running), for tests that resize it.
SDL_Window* PcSdlWindow();
