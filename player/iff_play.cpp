// Placeholder until the IFF decoder lands: the kind is passed over.
#include "player/iff_play.h"

int16_t PlayIffFile(DosFile*, int16_t, int) { return 1; }
