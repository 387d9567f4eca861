// Placeholder until the LPF decoder lands: the kind is passed over.
#include "player/lpf.h"

uint8_t ReadByte(DosFile* file) {
    uint8_t b = 0;
    DosRead(file, &b, 1);
    return b;
}

uint32_t ReadLongBE(DosFile* file) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value = (value << 8) | ReadByte(file);
    return value;
}

int16_t PlayLpfFile(DosFile*, int16_t, int) { return 1; }
