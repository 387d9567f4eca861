// The host's entry: IdleReel runs in the Windows stand-in.
#include "blanker/idlereel.h"

int main(int argc, char** argv) { return WinRunProgram(argc, argv, "IdleReel", IdleReelWinMain); }
