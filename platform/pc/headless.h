// Test control of the headless driver: tests run the player in-process and
// give the script and capture settings here instead of through the
// environment (KINOVUE_SCRIPT, KINOVUE_CAPTURE, KINOVUE_CAPTURE_PNG,
// KINOVUE_CLOCK).
#pragma once

#include <cstdint>
#include <string>

struct PcHeadlessOptions {
    std::string script;     // the text of a script, in the KINOVUE_SCRIPT language
    std::string captureDir; // empty: no capture folder (the log is still kept in memory)
    bool png = false;       // write NNNNNN.png frames into captureDir
    bool realClock = false; // the real clock instead of the virtual one
};

// The next PcStart uses the headless driver with these options, ignoring the
// environment. Until PcHeadlessRelease, every PcStart does.
void PcHeadlessUse(const PcHeadlessOptions& options);
void PcHeadlessRelease();

// The virtual time now, in timer units.
uint32_t PcHeadlessClock();
// The frames.log lines written so far in this run ("frame ...", "dac ...").
std::string PcHeadlessLog();
// Frame waits begun so far in this run.
uint32_t PcHeadlessFrameWaits();
// Times the player programmed the timer (PcProgramTimer) in this run.
uint32_t PcHeadlessTimerPrograms();
