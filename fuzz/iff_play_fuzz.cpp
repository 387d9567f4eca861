// Fuzz target: PlayIffFile over any bytes, headless, no capture, one pass.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/iff_play.h"

static std::string path;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = "/tmp/kino_iff_play_fuzz_" + std::to_string(getpid()) + ".anim";
    PcHeadlessOptions options;
    options.log = false; // the log's checksums would be most of each run
    PcHeadlessUse(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    // A fresh machine each time, so that no stop carries over.
    ResetPlaybackControl();
    ResetDisplayServices();
    if (!PcStart()) return 0;
    if (AllocPalettes()) {
        DosFile* file = DosOpen(path.c_str(), "rb");
        if (file != nullptr) {
            PlayIffFile(file, 1, 0);
            DosClose(file);
        }
    }
    FreePalettes();
    PcStop();
    return 0;
}
