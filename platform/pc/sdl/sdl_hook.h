// Test hooks of the SDL driver: what the window shows, without a person.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// Draws the picture as the window shows it and reads it back as rows of RGB
// triples of the renderer's output size. False when the SDL driver is not
// running or nothing could be read.
bool PcSdlReadBack(std::vector<uint8_t>& rgb, int& width, int& height);
// True while the window is full screen.
bool PcSdlFullscreen();
// True once the window has been shown (the first graphics mode set).
bool PcSdlShown();
// The driver's window (null when not running), for tests that resize it.
SDL_Window* PcSdlWindow();
