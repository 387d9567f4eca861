// Delta frames applied per second by the IFF player (headless, virtual
// clock, no capture) on a long 5-plane ANIM of the writer, beside ffmpeg's
// decoding rate (frames / rtime) of the same file in the same run.
// Usage: iff_bench [frames] [repeats]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/iff_play.h"
#include "player/playlist.h"
#include "tools/iff_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds for one PlayIffFile of the file.
double PlayOnce(const std::string& path) {
    PcHeadlessOptions options;
    options.log = false; // no capture: nobody reads the log
    PcHeadlessUse(options);
    if (!KinovueOpen(60)) return -1;
    DosFile* file = DosOpen(path.c_str(), "rb");
    Clock::time_point t0 = Clock::now();
    PlayIffFile(file, 1, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    DosClose(file);
    KinovueClose();
    PcHeadlessRelease();
    return seconds;
}

// ffmpeg's rtime for decoding the file, or -1.
double FfmpegRtime(const std::string& path) {
    std::string command =
        "ffmpeg -nostdin -benchmark -i '" + path + "' -fps_mode passthrough -f null - 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double rtime = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char* at = std::strstr(line, "rtime=");
        if (at != nullptr) rtime = std::atof(at + 6);
    }
    pclose(pipe);
    return rtime;
}

} // namespace

int main(int argc, char** argv) {
    int frameCount = argc > 1 ? std::atoi(argv[1]) : 1500;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    if (frameCount < 2) frameCount = 1500;
    if (repeats < 1) repeats = 5;
    std::printf("writing a 320 x 200 x 5 ANIM of %d frames ...\n", frameCount);
    std::vector<IffImage> frames = IffPatternFrames(320, 200, 5, frameCount);
    int deltas = frameCount - 1;
    for (uint8_t interleave : {uint8_t(0), uint8_t(1)}) {
        IffAnimOptions options;
        options.interleave = interleave;
        IffBytes bytes = IffAnimFile(frames, options);
        std::string path = "/tmp/kino_iff_bench_" + std::to_string(getpid()) + ".anim";
        if (!IffWriteFile(path, bytes)) return 1;
        double best = 1e30, bestFfmpeg = 1e30;
        for (int r = 0; r < repeats; r++) {
            best = std::min(best, PlayOnce(path));
            double rtime = FfmpegRtime(path);
            if (rtime > 0) bestFfmpeg = std::min(bestFfmpeg, rtime);
        }
        double ours = deltas / best;
        std::printf("interleave %d, %zu bytes: kinovue %.0f deltas/s (%.4f s)", interleave,
                    bytes.size(), ours, best);
        if (bestFfmpeg < 1e30) {
            double theirs = frameCount / bestFfmpeg;
            std::printf("  ffmpeg %.0f frames/s (rtime %.3f s)  ratio %.1fx\n", theirs, bestFfmpeg,
                        ours / theirs);
        } else {
            std::printf("  ffmpeg not available\n");
        }
        std::remove(path.c_str());
    }
    return 0;
}
