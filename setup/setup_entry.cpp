// build/bin/setup: the installer as a program of the Windows stand-in.
#include "platform/win/win.h"
#include "setup/setup_main.h"

int main(int argc, char** argv) { return WinRunProgram(argc, argv, "Setup", WinMain); }
