// The player's clock and its user input between frames: FrameRate, pause,
// single step, skip, quit and the abort on mouse movement.
#pragma once

#include <cstdint>

extern int16_t FrameRate;
extern uint32_t LastFrameTime;
extern bool Paused;
extern bool StepRequest;
extern bool SkipPending;
extern bool QuitAll;
extern bool MouseAbort;
extern bool MouseInitPending;

// 0: go on; non-zero: stop the current animation.
int16_t PollInput();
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

// Back to the start-of-program state (tests run several programs in one).
void ResetPlaybackControl();
