// lpf: writes a large-page animation file from generated frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lpf_writer.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: lpf [options] OUT.anm\n"
                 "  -p PATTERN   bands | stripes | plasma | noise | sprite (default bands)\n"
                 "  -n FRAMES    number of frames (default 30)\n"
                 "  -w WIDTH     picture width (default 320)\n"
                 "  -h HEIGHT    picture height (default 200)\n"
                 "  -r RATE      frames per second in the header (default 15)\n"
                 "  -k RECORDS   at most this many records per large page (default 256)\n"
                 "  -e EVERY     show every EVERY-th frame twice (records of size 0)\n"
                 "  -l           add a loop-back record\n"
                 "  -s           store the large pages out of record order\n");
}

} // namespace

int main(int argc, char** argv) {
    std::string pattern = "bands";
    uint32_t frames = 30;
    uint32_t repeatEvery = 0;
    LpfFramesOptions options;
    options.palette = LpfRainbowPalette();
    const char* out = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-p" && hasValue)
            pattern = argv[++i];
        else if (arg == "-n" && hasValue)
            frames = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "-w" && hasValue)
            options.width = uint16_t(std::atoi(argv[++i]));
        else if (arg == "-h" && hasValue)
            options.height = uint16_t(std::atoi(argv[++i]));
        else if (arg == "-r" && hasValue)
            options.framesPerSecond = uint16_t(std::atoi(argv[++i]));
        else if (arg == "-k" && hasValue)
            options.maxRecordsPerPage = uint16_t(std::atoi(argv[++i]));
        else if (arg == "-e" && hasValue)
            repeatEvery = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "-l")
            options.loopBack = true;
        else if (arg == "-s")
            options.reversePages = true;
        else if (arg[0] != '-' && !out)
            out = argv[i];
        else {
            Usage();
            return 2;
        }
    }
    if (!out || options.width == 0 || options.height == 0 || options.maxRecordsPerPage == 0) {
        Usage();
        return 2;
    }
    std::vector<std::vector<uint8_t>> pictures;
    if (!LpfMakeFrames(pattern, frames, options.width, options.height, pictures)) {
        std::fprintf(stderr, "lpf: unknown pattern %s\n", pattern.c_str());
        return 2;
    }
    if (repeatEvery > 0) {
        std::vector<std::vector<uint8_t>> repeated;
        for (uint32_t f = 0; f < pictures.size(); f++) {
            repeated.push_back(pictures[f]);
            if ((f + 1) % repeatEvery == 0) repeated.push_back(pictures[f]);
        }
        pictures.swap(repeated);
    }
    LpfAnimation anim = LpfAnimationFromFrames(pictures, options);
    if (!LpfSaveFile(out, LpfBuildFile(anim))) {
        std::fprintf(stderr, "lpf: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s: %zu records in %u large pages\n", out, anim.records.size(),
                unsigned(LpfPageCount(anim)));
    return 0;
}
