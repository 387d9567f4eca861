// The session's org.freedesktop.ScreenSaver service, as far as programs use
// it to hold screen saving off: Inhibit(application, reason) -> cookie and
// UnInhibit(cookie), on /org/freedesktop/ScreenSaver and /ScreenSaver. Calls
// are served from Qt's event processing in the thread that started it.
#pragma once

#include <cstddef>

// Connects to the session bus and asks for the name; when another program
// owns it, this one queues for it and serves once that program has gone.
// False when there is no session bus (nothing is served then). Needs a Qt
// application object. A second start does nothing and answers the first.
bool WinScreenSaverServiceStart();

// Gives up the name and every inhibition held.
void WinScreenSaverServiceStop();

// True while the name is this program's (not only queued for).
bool WinScreenSaverServiceOwnsName();

// The number of inhibitions held: each stays until its cookie is released or
// the program that asked for it leaves the bus.
size_t WinScreenSaverInhibitions();
