#include "platform/pc/real_clock.h"

#include <algorithm>
#include <thread>

#include "platform/pc/pc.h"
#include "platform/pc/signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The part of a wait that reads the clock instead of sleeping: it covers the
// late wake-up of the sleep, so that the wait ends within a unit.
constexpr auto kSpinMargin = std::chrono::microseconds(200);
// Longest single sleep, so that idle work (window events) keeps flowing.
constexpr auto kSleepSlice = std::chrono::milliseconds(15);

constexpr unsigned __int128 kNsPerSecond = 1000000000u;

uint64_t UnitsOf(Clock::duration elapsed) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    if (ns < 0) return 0;
    return uint64_t((unsigned __int128)ns * kPcTimerHz / (kNsPerSecond * kPcUnitsPerTick));
}

// The first moment at which the unit count is units.
Clock::time_point MomentOf(const PcRealClock& clock, uint64_t units) {
    unsigned __int128 scaled = (unsigned __int128)units * kNsPerSecond * kPcUnitsPerTick;
    uint64_t ns = uint64_t((scaled + kPcTimerHz - 1) / kPcTimerHz);
    return clock.start + std::chrono::nanoseconds(ns);
}

} // namespace

void PcRealClockStart(PcRealClock& clock) { clock.start = Clock::now(); }

uint64_t PcRealClockUnits(const PcRealClock& clock) { return UnitsOf(Clock::now() - clock.start); }

void PcRealClockSleepUntil(const PcRealClock& clock, uint64_t units) {
    Clock::time_point due = MomentOf(clock, units);
    // In slices, so that a stop signal ends the sleep.
    while (!PcStopSignalled() && Clock::now() < due)
        std::this_thread::sleep_until(std::min(due, Clock::now() + kSleepSlice));
}

uint32_t PcRealClockWait(const PcRealClock& clock, uint32_t deadline, void (*idle)()) {
    uint64_t now = PcRealClockUnits(clock);
    int32_t ahead = int32_t(deadline - uint32_t(now));
    if (ahead < 0) return uint32_t(now);
    uint64_t target = now + uint64_t(ahead) + 1;
    Clock::time_point due = MomentOf(clock, target);
    for (;;) {
        Clock::duration left = due - Clock::now();
        if (left <= kSpinMargin) break;
        left -= kSpinMargin;
        std::this_thread::sleep_for(left < kSleepSlice ? left : Clock::duration(kSleepSlice));
        if (idle != nullptr) idle();
        // A stop signal ends the wait; the player's next poll finds Q.
        if (PcStopSignalled()) return uint32_t(PcRealClockUnits(clock));
    }
    while ((now = PcRealClockUnits(clock)) < target) {
    }
    return uint32_t(now);
}

void PcRealClockSleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
