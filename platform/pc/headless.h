// Test control of the headless driver: tests run the player in-process and
// give the script and capture settings here instead of through the
// environment (KINOVUE_SCRIPT, KINOVUE_CAPTURE, KINOVUE_CAPTURE_PNG,
// KINOVUE_CLOCK).
#pragma once

#include <cstdint>
#include <string>

struct PcHeadlessOptions {
    std::string script;          // the text of a script, in the KINOVUE_SCRIPT language
    std::string captureDir;      // empty: no capture folder (the log is still kept in memory)
    bool png = false;            // write NNNNNN.png frames into captureDir
    bool realClock = false;      // the real clock instead of the virtual one
    bool log = true;             // keep the log lines for PcHeadlessLog (off: no picture checksums)
    uint32_t captureMax = 10000; // PNG pictures at most (KINOVUE_CAPTURE_MAX)
    // Called for every frame the capture takes (each frame wait's start and,
    // with returned set, each decoder return), with the virtual time and the
    // machine as shown.
    void (*onFrame)(void* context, uint32_t time, const struct PcMachine& machine,
                    bool returned) = nullptr;
    void* frameContext = nullptr;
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

// The record (frames.log, and PcHeadlessLog) has one line per event:
//   frame <seq> <time> <mode> <crc-picture> <crc-dac>   at each frame wait's
//       start and each PcDecoderReturned; seq counts from 1 and names the
//       picture NNNNNN.png (DAC scaled to 8 bits as (v << 2) | (v >> 4))
//   mode <time> <mode>     each BIOS mode set, followed by
//   dac <time> <crc-dac>   for its default colours, and for each DAC load
//   limit <n> pictures     the first frame beyond the PNG limit (the log goes on)
//   end <reason>           the driver ended the run by answering Q:
//       input   the player waited for input and no event was left to come
//       error   a capture file could not be written (said on standard error)
//       frames  1,000,000 frame waits
//       polls   10,000,000 polls of the keyboard
// <time> in timer units (decimal), <mode> two lower-case hex digits, CRCs
// eight lower-case hex digits of CRC-32 (picture: 64000 bytes in 13h, plane
// 0's 8000 in 0Dh, 00000000 in 03h; DAC: its 768 six-bit values).
