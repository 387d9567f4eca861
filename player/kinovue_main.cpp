#include "player/playlist.h"

int main(int argc, char** argv) { return KinovueMain(argc, argv); }
