// Fuzz target: PlayIffFile over any bytes, headless, no capture, one pass,
// in black and white and in colour (-v) with the file's own timing (-a).
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "player/iff_play.h"
#include "player/own_rate.h"
#include "player/playlist.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PcHeadlessOptions options;
    options.log = false; // the log's checksums would be most of each run
    PcHeadlessUse(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool colour : {false, true}) {
        // A fresh player and machine each time, so that no stop carries over.
        if (!KinovueOpen()) return 0;
        KinovueSetColourIff(colour);
        KinovueSetOwnRate(colour);
        DosFile* file = DosOpenMemory(data, size);
        if (file != nullptr) {
            PlayIffFile(file, 1, 0);
            DosClose(file);
        }
        KinovueClose();
        if (DosBlocksInUse() != 0) __builtin_trap(); // every buffer given back
    }
    return 0;
}
