// PlayLpfFile over arbitrary bytes with the headless machine: no capture,
// one loop (fades when the input's length is odd). A scripted Q after 16
// frame waits keeps files that claim thousands of records quick.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "player/lpf.h"
#include "player/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PcHeadlessOptions options;
    options.script = "f=16 key q\n";
    options.log = false; // the log's checksums would be most of each run
    PcHeadlessUse(options);
    if (KinovueOpen()) {
        DosFile* file = DosOpenMemory(data, size);
        if (file != nullptr) {
            PlayLpfFile(file, 1, int(size & 1));
            DosClose(file);
        }
        KinovueClose();
    }
    PcHeadlessRelease();
    if (DosBlocksInUse() != 0) __builtin_trap(); // every record buffer given back
    return 0;
}
