// The player's clock and its user input between frames: FrameRate, pause,
// single step, skip, quit and the abort on mouse movement.
#pragma once

#include <cstdint>
#include <string>

// All of the player's clock and input state; a fresh one is the state at
// program start.
struct PlaybackControl {
    int16_t FrameRate = 15;     // frames per 18 ticks
    uint32_t LastFrameTime = 0; // when the last frame was due
    bool Paused = false;
    bool StepRequest = false; // while paused: let one more frame through
    bool SkipPending = false; // a stop seen while paused, for the next poll
    bool QuitAll = false;     // Q or X (mouse-abort mode: the latest poll's outcome)
    bool MouseAbort = false;
    bool MouseInitPending = true; // the mouse is still to be started
    // The mouse as it was when it was started; any difference aborts.
    uint16_t recordButtons = 0;
    uint16_t recordX = 0;
    uint16_t recordY = 0;
    // Counts the playlist reads to tell a file that played from one that
    // showed nothing: pictures and frames the decoders have shown, and
    // polls that answered stop.
    uint32_t FramesShown = 0;
    uint32_t StopsAnswered = 0;
    // The next frame's period in timer units instead of the rate's (a frame
    // timed by its file); 0: the rate's. Taken by one wait.
    uint32_t NextFramePeriod = 0;
    // The file being played and what was last shown of the state (the
    // window title): shown again only when something changed.
    std::string playingName;
    std::string shownName;
    int16_t shownRate = 0;
    bool shownPaused = false;
    bool statusShown = false;
};

extern PlaybackControl Playback;

// 0: go on; non-zero: stop the current animation.
int16_t PollInput();
// A decoder has shown a picture or a frame (FramesShown).
void CountFrameShown();
// The file now played (its path; folders are dropped), for the window
// title with FrameRate and the pause (PcShowStatus).
void ShowPlayingFile(const char* path);
// Returns when the next frame is due, or at once for a step or a stop while
// paused.
void WaitNextFrame();
// ProgramTimer, then LastFrameTime := ReadTimer().
void ResetFrameClock();
void SetFrameRate(int16_t rate);
void SetMouseAbort(bool on);
uint32_t ReadTimer();
void ProgramTimer();
int MouseStart();
uint16_t MouseRead(uint16_t& x, uint16_t& y);
int MouseMoved();
