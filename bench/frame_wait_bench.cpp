// How well the frame wait keeps time with the real clock: for 600 waits at
// a fixed cadence (60 and 15 frames a second), how late each wait returns
// after the moment its deadline passed, and how much CPU the waiting costs.
// Usage: frame_wait_bench [waits]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "platform/pc/real_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The moment the time value first exceeds deadline.
Clock::time_point Passed(Clock::time_point start, uint64_t deadline) {
    double seconds = double(deadline + 1) * kPcUnitsPerTick / kPcTimerHz;
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct Figures {
    double median, p99, worst, cpuPercent;
};

// wait(deadline) is one of the two ways in; start is its clock's zero.
template <typename Wait>
Figures Measure(int rate, int waits, Clock::time_point start, uint64_t first, Wait wait) {
    uint32_t period = 4608 / uint32_t(rate);
    std::vector<double> late;
    late.reserve(size_t(waits));
    double cpu0 = CpuSeconds();
    Clock::time_point wall0 = Clock::now();
    uint64_t deadline = first;
    for (int i = 0; i < waits; i++) {
        deadline += period;
        wait(uint32_t(deadline));
        Clock::time_point back = Clock::now();
        late.push_back(
            std::chrono::duration<double, std::micro>(back - Passed(start, deadline)).count());
    }
    double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    double cpu = CpuSeconds() - cpu0;
    std::sort(late.begin(), late.end());
    return {late[late.size() / 2], late[std::min(late.size() - 1, late.size() * 99 / 100)],
            late.back(), 100.0 * cpu / wall};
}

void Report(const char* way, int rate, int waits, const Figures& f) {
    std::printf("%-26s %2d fps %4d waits: lateness median %7.1f us  p99 %7.1f us  max %7.1f us"
                "  cpu %.2f %% of a core\n",
                way, rate, waits, f.median, f.p99, f.worst, f.cpuPercent);
}

} // namespace

int main(int argc, char** argv) {
    int waits = argc > 1 ? std::atoi(argv[1]) : 600;
    if (waits < 1) waits = 600;
    for (int rate : {60, 15}) {
        PcRealClock clock;
        PcRealClockStart(clock);
        uint64_t first = PcRealClockUnits(clock);
        Figures f = Measure(rate, waits, clock.start, first,
                            [&](uint32_t d) { PcRealClockWait(clock, d, nullptr); });
        Report("real clock wait", rate, waits, f);
    }
    // The same through pc.h: the headless driver on the real clock, which
    // also records a frame line at each wait (mode 13h picture CRC).
    PcHeadlessOptions options;
    options.realClock = true;
    PcHeadlessUse(options);
    for (int rate : {60, 15}) {
        if (!PcStart()) return 1;
        Clock::time_point start = Clock::now();
        uint32_t first = PcReadTimer();
        PcSetVideoMode(0x13);
        Figures f = Measure(rate, waits / 4, start, first, [](uint32_t d) { PcWaitFrame(d); });
        Report("PcWaitFrame (headless)", rate, waits / 4, f);
        PcStop();
    }
    PcHeadlessRelease();
    return 0;
}
