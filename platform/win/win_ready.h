// Waiting for a window of a class to be there, as a DDE client does for the
// server it has just started: WinExec waits only so long for a started
// program to come up, and a slow one may open its window later.
#pragma once

#include "platform/win/win.h"

// Waits until a top-level window of className (this program's or another's)
// exists, for at most timeoutMs of real time. TRUE when one was found.
BOOL WinWaitForWindow(LPCSTR className, DWORD timeoutMs);
