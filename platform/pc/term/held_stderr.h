// Standard error while the picture covers the terminal: written there, a
// line would be drawn over by the next frame and lost with the alternate
// screen. It is held in a memory file meanwhile and written out when the
// text screen is back.
#pragma once

// When standard error is a terminal: from now on it goes to a memory file.
// Nothing when it is held already or is no terminal.
void TermHoldStderr();
// Standard error back where it was, with what was held written to it.
// Only async-signal-safe calls: the signal and exit handlers use it.
void TermReleaseStderr();
