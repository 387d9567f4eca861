// The Program Manager group: a DDE conversation with the shell (application
// and topic "PROGMAN") that creates the group and one item per [PM Info] entry.
#pragma once

#include "platform/win/win.h"

// Registers the window class "DDEClient" (one window word: the partner).
// Non-zero on success.
ATOM RegisterDdeClientClass(HINSTANCE instance);

// Creates the group and its items; TRUE when every command was acknowledged
// positively. An item whose program or icon file is not in [Files], or whose
// command would not fit its text, fails like a refused command. Each answer
// is awaited for at most 30 seconds.
BOOL CreateProgmanGroup(HINSTANCE instance);

// The client window's procedure. WM_DDE_EXECUTE from the installer (wParam 0,
// the command block in the high word of lParam) answers 1 for a positive
// acknowledgement, else 0.
LRESULT CALLBACK DDECLIENTWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// How long an execute's acknowledgement is awaited, in milliseconds.
inline constexpr UINT kDdeAckTimeout = 30000;
// How long the end of the conversation is awaited.
inline constexpr UINT kDdeTerminateWait = 3000;
