// kinoconv IN OUT: an animation through the player's own decoders, written
// as a GIF, PNG frames, a Y4M stream or raw frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/kinoconv.h"

namespace {

void Usage(FILE* to) {
    std::fputs("usage: kinoconv [-f RATE] [-n PASSES] [-v] [--from N] [--to N] IN OUT\n"
               "  OUT: NAME.gif | NAME%d.png | NAME.y4m | -.y4m (Y4M on standard output) |\n"
               "       - (raw 320x200 RGB24 frames on standard output)\n"
               "  -f RATE    frames per 18 BIOS ticks (default: the file's own rate)\n"
               "  -n PASSES  passes over the animation (default 1)\n"
               "  -v         IFF files in colour (all planes, CMAP)\n"
               "  --from N, --to N  first and last frame written (frames count from 0)\n",
               to);
}

bool Number(const char* text, long low, long high, long& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < low || n > high) return false;
    value = n;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    KinoconvOptions options;
    std::string files[2];
    int fileCount = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long value = 0;
        if (arg == "-f" && Number(next, 1, 32767, value)) {
            options.rate = int16_t(value);
            i++;
        } else if (arg == "-n" && Number(next, 1, 32767, value)) {
            options.passes = int16_t(value);
            i++;
        } else if (arg == "-v") {
            options.colourIff = true;
        } else if (arg == "--from" && Number(next, 0, 1L << 30, value)) {
            options.from = value;
            i++;
        } else if (arg == "--to" && Number(next, 0, 1L << 30, value)) {
            options.to = value;
            i++;
        } else if (arg == "-h" || arg == "--help") {
            // Asked for: on standard output, so that it can be paged.
            Usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs("kinoconv 1.1\n", stdout);
            return 0;
        } else if ((arg.size() > 1 && arg[0] == '-' && arg != "-.y4m") || fileCount == 2) {
            Usage(stderr);
            return 64;
        } else {
            files[fileCount++] = arg;
        }
    }
    if (fileCount != 2 || (options.to >= 0 && options.to < options.from)) {
        Usage(stderr);
        return 64;
    }
    options.in = files[0];
    options.out = files[1];
    return KinoconvRun(options);
}
