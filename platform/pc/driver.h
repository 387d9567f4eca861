// A driver is a small table of operations over the one machine: pc.cpp
// updates the machine state and calls the driver to show it, to read the
// clock and to bring input in.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

struct PcDriver {
    const char* name; // as KINOVUE_DRIVER names it
    // Whether the driver may be taken when none is named: it has something
    // to show on (a display) or someone to show to (a script or capture).
    bool (*usable)();
    bool (*start)(); // false, with a message on standard error, when it cannot
    bool (*stop)();  // false when the run failed (a capture not written)
    uint32_t (*readTimer)();
    void (*frameWaitBegins)(); // present or capture what the wait holds
    // begun: frameWaitBegins was called for this wait already (a pause held it).
    uint32_t (*waitFrame)(uint32_t deadline, bool begun);
    void (*delay)(unsigned ms);
    void (*modeSet)();   // after the machine took the new mode and colours
    void (*dacLoaded)(); // after the machine took a DAC table
    bool (*keyWaiting)();
    uint8_t (*readKey)();
    bool (*mousePresent)();
    void (*mousePoll)(); // brings pointer input in before a read
    void (*timerProgrammed)();
    void (*decoderReturned)();
    bool (*unattended)() = nullptr; // see PcUnattended; null: never
    void (*showStatus)(const char* file, int rate, bool paused) = nullptr; // null: not shown
};

// The one machine all drivers share.
PcMachine& PcTheMachine();

extern const PcDriver kPcHeadlessDriver;
#ifdef KINO_PC_SDL
extern const PcDriver kPcSdlDriver;
#endif
#ifdef KINO_PC_TERM
extern const PcDriver kPcTermDriver;
#endif

// Every driver of this build, in the order they are tried when none is named;
// the last one (headless) needs no display and comes last as the fallback.
extern const PcDriver* const kPcDrivers[];
extern const unsigned kPcDriverCount;

// True when the environment variable is set and not empty (what makes a
// driver usable: a display, a script, a capture folder).
bool PcEnvironmentSet(const char* name);

// True while PcHeadlessUse holds: PcStart then takes the headless driver.
bool PcHeadlessForced();
