// Whether the desktop's active window covers the screen, from the window
// manager's own record of it (the EWMH properties on the root window).
#pragma once

#include <cstddef>

// True when the window named by _NET_ACTIVE_WINDOW has
// _NET_WM_STATE_FULLSCREEN in its _NET_WM_STATE, unless its _NET_WM_PID is
// one of the `count` process ids in `exemptPids` (programs this one started).
// False without a display, without a window manager that keeps these
// properties, or when the window goes away while it is being asked. The
// connection is opened on the first call and kept; call from one thread.
bool X11ActiveWindowFullScreen(const int* exemptPids, size_t count);

// Closes the kept connection (a later call opens it again).
void X11FullScreenClose();

// True when the X display `name` (null: $DISPLAY) accepts a connection now.
bool X11DisplayOpens(const char* name);
