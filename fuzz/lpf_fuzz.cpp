// PlayLpfFile over arbitrary bytes with the headless machine: no capture,
// one loop (fades when the input's length is odd). A scripted Q after 16
// frame waits keeps files that claim thousands of records quick.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/lpf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kino_lpf_fuzz_" + std::to_string(getpid()) + ".anm";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    PcHeadlessOptions options;
    options.script = "f=16 key q\n";
    options.log = false; // the log's checksums would be most of each run
    PcHeadlessUse(options);
    ResetPlaybackControl();
    ResetDisplayServices();
    SetFrameRate(15);
    if (PcStart()) {
        AllocPalettes();
        AllocSavedFrame();
        DosFile* file = DosOpen(path.c_str(), "rb");
        if (file != nullptr) {
            PlayLpfFile(file, 1, int(size & 1));
            DosClose(file);
        }
        FreeSavedFrame();
        FreePalettes();
        PcStop();
    }
    PcHeadlessRelease();
    if (DosBlocksInUse() != 0) __builtin_trap(); // every record buffer given back
    return 0;
}
