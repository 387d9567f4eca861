// The installer's entry function.
#pragma once

#include "platform/win/win.h"

// Runs the whole installation; answers 0 in every case.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
