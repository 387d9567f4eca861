// iff: writes an IFF ANIM file (or a lone ILBM picture) from generated frames.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/iff_writer.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: iff [options] OUT\n"
                         "  -n FRAMES       number of frames (default 30)\n"
                         "  -w WIDTH        picture width (default 320)\n"
                         "  -h HEIGHT       picture height (default 200)\n"
                         "  -p PLANES       bit-planes, 1 to 8 (default 3)\n"
                         "  -i INTERLEAVE   ANHD interleave: 0 or 2 two frames back, 1 the\n"
                         "                  frame before (default 0)\n"
                         "  -c COMPRESSION  body of the first picture: 0 plain, 1 ByteRun1\n"
                         "                  (default 1)\n"
                         "  -t TIME         frame time in 1/60 s written in each ANHD (default 4)\n"
                         "  -l              end with two frames equal to the first two, as\n"
                         "                  paint programs write looping files\n"
                         "  -s              a lone ILBM picture (the first frame) instead\n"
                         "  -m              with -s: a mask plane after each row\n");
}

} // namespace

int main(int argc, char** argv) {
    int frameCount = 30;
    int width = 320;
    int height = 200;
    int planes = 3;
    bool loop = false;
    bool single = false;
    IffAnimOptions anim;
    IffPictureOptions picture;
    const char* out = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-n" && hasValue)
            frameCount = std::atoi(argv[++i]);
        else if (arg == "-w" && hasValue)
            width = std::atoi(argv[++i]);
        else if (arg == "-h" && hasValue)
            height = std::atoi(argv[++i]);
        else if (arg == "-p" && hasValue)
            planes = std::atoi(argv[++i]);
        else if (arg == "-i" && hasValue)
            anim.interleave = uint8_t(std::atoi(argv[++i]));
        else if (arg == "-c" && hasValue)
            anim.compression = picture.compression = uint8_t(std::atoi(argv[++i]));
        else if (arg == "-t" && hasValue)
            anim.relativeTime = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "-l")
            loop = true;
        else if (arg == "-s")
            single = true;
        else if (arg == "-m")
            picture.withMask = true;
        else if (arg[0] != '-' && !out)
            out = argv[i];
        else {
            Usage();
            return 2;
        }
    }
    if (!out || frameCount < 1 || width < 1 || width > 65535 || height < 1 || height > 65535 ||
        planes < 1 || planes > 8 || anim.compression > 1) {
        Usage();
        return 2;
    }
    std::vector<IffImage> frames =
        IffPatternFrames(uint16_t(width), uint16_t(height), planes, single ? 1 : frameCount);
    if (loop && !single && frames.size() >= 2) {
        frames.push_back(frames[0]);
        frames.push_back(frames[1]);
    }
    IffBytes bytes = single ? IffIlbmFile(frames[0], picture) : IffAnimFile(frames, anim);
    if (!IffWriteFile(out, bytes)) {
        std::fprintf(stderr, "iff: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
