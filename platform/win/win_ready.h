// Waiting for a program just started to open its window. A program that
// WinExec starts under Windows 3.x has run up to its message loop when the
// call returns; here it starts in parallel, so a caller that wants to talk to
// it at once (a DDE client starting its server) waits for its window first.
#pragma once

#include "platform/win/win.h"

// Waits until a top-level window of className (this program's or another's)
// exists, for at most timeoutMs of real time. TRUE when one was found.
BOOL WinWaitForWindow(LPCSTR className, DWORD timeoutMs);
