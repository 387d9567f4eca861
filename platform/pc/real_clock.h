// The time value from the host's monotonic clock: units of 256/1193182 s
// since the start, and the frame wait that sleeps most of its way.
#pragma once

#include <chrono>
#include <cstdint>

struct PcRealClock {
    std::chrono::steady_clock::time_point start;
};

void PcRealClockStart(PcRealClock& clock);
// Units since the start, not wrapped; the time value is its low 32 bits.
uint64_t PcRealClockUnits(const PcRealClock& clock);
// Returns the first time value read that is greater than deadline (wrap
// aware). Sleeps until shortly before that moment, calling idle (if given)
// between slices of sleep, then reads the clock for the rest.
uint32_t PcRealClockWait(const PcRealClock& clock, uint32_t deadline, void (*idle)());
// Sleeps until the 64-bit unit count reaches units.
void PcRealClockSleepUntil(const PcRealClock& clock, uint64_t units);
void PcRealClockSleepMs(unsigned ms);
