// LPF playback speed: records per second through PlayLpfFile with the
// headless machine (virtual clock, no capture) and through DecodeLpfRecord
// alone, on a long file of full-screen changes made by the writer; ffmpeg's
// decoding of the same file in the same run; and the peak resident memory
// of the player playing it once headless.
// Usage: lpf_bench [frames]   (default 2048)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/headless.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/lpf.h"
#include "player/playlist.h"
#include "tools/lpf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

// The number after `key` in text, or -1.
double NumberAfter(const std::string& text, const std::string& key) {
    size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

double PlaySeconds(const std::string& path) {
    PcHeadlessOptions options; // no script, no capture: the virtual clock
    options.log = false;
    PcHeadlessUse(options);
    if (!KinovueOpen()) return -1;
    DosFile* file = DosOpen(path.c_str(), "rb");
    Clock::time_point start = Clock::now();
    PlayLpfFile(file, 1, 0);
    double seconds = Seconds(start);
    DosClose(file);
    KinovueClose();
    PcHeadlessRelease();
    return seconds;
}

std::string BinDir() {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

} // namespace

int main(int argc, char** argv) {
    uint32_t frames = argc > 1 ? uint32_t(std::atoi(argv[1])) : 2048;
    std::vector<std::vector<uint8_t>> pictures;
    LpfMakeFrames("stripes", frames, 320, 200, pictures);
    LpfFramesOptions options;
    options.palette = LpfRainbowPalette();
    LpfAnimation anim = LpfAnimationFromFrames(pictures, options);
    pictures.clear();
    std::vector<uint8_t> bytes = LpfBuildFile(anim);
    std::string path = "/tmp/kino_lpf_bench_" + std::to_string(getpid()) + ".anm";
    LpfSaveFile(path, bytes);
    std::printf("file: %u records of full-screen changes in %u large pages, %zu bytes\n", frames,
                unsigned(LpfPageCount(anim)), bytes.size());

    double best = 1e9;
    for (int round = 0; round < 3; round++)
        best = std::min(best, PlaySeconds(path));
    std::printf("PlayLpfFile headless:  %8.0f records/s  (%.3f s)\n", frames / best, best);

    std::vector<uint8_t> display(65536);
    Clock::time_point start = Clock::now();
    const int rounds = 5;
    for (int round = 0; round < rounds; round++)
        for (const std::vector<uint8_t>& codes : anim.records)
            DecodeLpfRecordBounded(codes.data(), uint32_t(codes.size()), display.data(), 320, 200);
    double decode = Seconds(start) / rounds;
    std::printf("DecodeLpfRecord alone: %8.0f records/s  (%.3f s)\n", frames / decode, decode);

    std::string ffmpeg =
        Output("ffmpeg -nostdin -benchmark -i '" + path + "' -fps_mode passthrough -f null - 2>&1");
    double rtime = NumberAfter(ffmpeg, "rtime=");
    double ffFrames = NumberAfter(ffmpeg, "frame=");
    if (rtime > 0 && ffFrames > 0) {
        std::printf("ffmpeg:                %8.0f frames/s   (%.0f frames, rtime %.3f s)\n",
                    ffFrames / rtime, ffFrames, rtime);
        double peer = ffFrames / rtime;
        std::printf("ratio to ffmpeg: PlayLpfFile %.1fx, DecodeLpfRecord %.1fx\n",
                    frames / best / peer, frames / decode / peer);
    } else {
        std::printf("ffmpeg: not run (%s)\n", ffmpeg.empty() ? "missing" : "no figures");
    }

    std::string script = path + ".script";
    std::fclose(std::fopen(script.c_str(), "w"));
    std::string rss =
        Output("KINOVUE_DRIVER=headless KINOVUE_SCRIPT='" + script + "' /usr/bin/time -v '" +
               BinDir() + "/kinovue' -o -s '" + path + "' 2>&1 >/dev/null");
    double kbytes = NumberAfter(rss, "Maximum resident set size (kbytes): ");
    if (kbytes > 0)
        std::printf("kinovue -o headless peak RSS: %.1f MiB\n", kbytes / 1024);
    else
        std::printf("kinovue peak RSS: not measured\n");
    std::remove(script.c_str());
    std::remove(path.c_str());
    return 0;
}
