// The headless driver: no display, scripted input, a virtual clock that moves
// only when the player waits, and a record of every frame, mode set and DAC
// load (frames.log, kept in memory and, with a capture folder, on disk).
#include "platform/pc/headless.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pc/driver.h"
#include "platform/pc/headless/capture.h"
#include "platform/pc/headless/script.h"
#include "platform/pc/real_clock.h"
#include "platform/pc/signals.h"

namespace {

// Polls of the keyboard or mouse in a row, with no wait between them, after
// which the player is taken to be waiting for input.
constexpr uint32_t kStallPolls = 1000;
constexpr uint32_t kMaxFrameWaits = 1000000;
constexpr uint64_t kMaxKeyPolls = 10000000;
constexpr uint32_t kDefaultCaptureMax = 10000;

struct Headless {
    PcScript script;
    std::vector<bool> delivered;
    size_t pending = 0; // events not yet delivered
    std::string captureDir;
    bool png = false;
    bool realClock = false;
    PcRealClock clock;
    uint64_t now = 0; // virtual time, not wrapped
    uint32_t frameWaits = 0;
    uint32_t frameSeq = 0;
    uint32_t timerPrograms = 0;
    uint64_t keyPolls = 0;
    uint32_t pollsInRow = 0;
    bool ended = false;
    std::string log; // kept in memory only for tests (PcHeadlessLog)
    bool logInMemory = false;
    FILE* logFile = nullptr;
    bool keepLog = false; // someone reads the log: a test, or the capture folder
    uint32_t captureMax = kDefaultCaptureMax; // PNG frames at most
    bool failed = false;                      // a capture could not be written
    bool logFailed = false;                   // frames.log could not be written: no more lines
};

Headless gRun;
bool gForced = false;
PcHeadlessOptions gOptions;

uint64_t Now() { return gRun.realClock ? PcRealClockUnits(gRun.clock) : gRun.now; }

void End(const char* reason);

// A capture that cannot be written ends the run as a failure.
void CaptureFailed(const std::string& path) {
    if (gRun.failed) return;
    gRun.failed = true;
    std::fprintf(stderr, "kinovue: cannot write %s\n", path.c_str());
    End("error");
}

// The log goes out line by line as the run goes, so that it is there up to
// the moment a run is stopped, and is not held in memory.
void Log(const std::string& line) {
    if (!gRun.keepLog) return;
    if (gRun.logInMemory) gRun.log += line;
    if (gRun.logFile != nullptr && !gRun.logFailed) {
        if (std::fputs(line.c_str(), gRun.logFile) < 0 || std::fflush(gRun.logFile) != 0) {
            gRun.logFailed = true;
            CaptureFailed(gRun.captureDir + "/frames.log");
        }
    }
}

// The driver gives up on the run: Q waits in the buffer from now on.
void End(const char* reason) {
    if (gRun.ended) return;
    gRun.ended = true;
    const uint8_t q = 'q';
    PcKeyPush(PcTheMachine().keys, &q, 1);
    Log(std::string("end ") + reason + "\n");
}

// False when a keystroke finds the type-ahead buffer full.
bool Deliver(const PcScriptEvent& event) {
    PcMachine& machine = PcTheMachine();
    switch (event.action) {
        case PcScriptAction::Key:
            return PcKeyPush(machine.keys, event.codes, event.codeCount);
        case PcScriptAction::Mouse:
            PcMouseMoveTo(machine.mouse, event.x, event.y);
            break;
        case PcScriptAction::Button:
            machine.mouse.buttons = event.buttons;
            break;
        case PcScriptAction::Signal:
            std::raise(event.signal);
            break;
    }
    return true;
}

// Delivers every event that has become due, in the order of the script. A
// keystroke that finds the buffer full waits there (with all after it) until
// the player has read keys: a script types as fast as the buffer takes it.
void DueCheck() {
    if (gRun.pending == 0) return;
    uint64_t now = Now();
    for (size_t i = 0; i < gRun.script.events.size(); i++) {
        if (gRun.delivered[i]) continue;
        const PcScriptEvent& event = gRun.script.events[i];
        bool due = event.atFrame ? gRun.frameWaits >= event.when : now >= event.when;
        if (!due) continue;
        if (!Deliver(event)) return;
        gRun.delivered[i] = true;
        gRun.pending--;
    }
}

// The earliest time event still to come; false when none is left.
bool NextTimeEvent(uint64_t& when) {
    bool found = false;
    for (size_t i = 0; i < gRun.script.events.size(); i++) {
        const PcScriptEvent& event = gRun.script.events[i];
        if (gRun.delivered[i] || event.atFrame) continue;
        if (!found || event.when < when) when = event.when;
        found = true;
    }
    return found;
}

// The player waits for input: bring the clock to the next time event (frame
// events cannot come while nothing waits for a frame), or end the run.
void Stalled() {
    gRun.pollsInRow = 0;
    uint64_t when = 0;
    if (!NextTimeEvent(when)) {
        End("input");
        return;
    }
    if (gRun.realClock)
        PcRealClockSleepUntil(gRun.clock, when);
    else if (when > gRun.now)
        gRun.now = when;
    DueCheck();
}

void CaptureFrame(bool returned = false) {
    const PcMachine& machine = PcTheMachine();
    uint32_t seq = ++gRun.frameSeq;
    if (gForced && gOptions.onFrame != nullptr)
        gOptions.onFrame(gOptions.frameContext, uint32_t(Now()), machine, returned);
    // The picture's checksum is most of a frame's cost: only for a reader.
    if (gRun.keepLog) Log(PcFrameLine(seq, uint32_t(Now()), machine));
    if (gRun.png && !gRun.captureDir.empty() && !gRun.failed) {
        if (seq > gRun.captureMax) {
            if (seq == gRun.captureMax + 1)
                Log("limit " + std::to_string(gRun.captureMax) + " pictures\n");
            return;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%06u.png", seq);
        std::string path = gRun.captureDir + "/" + name;
        if (!PcWritePng(path, machine)) CaptureFailed(path);
    }
}

bool ReadScriptFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// The settings of this run: PcHeadlessUse's, else the environment's.
bool TakeSettings(std::string& scriptText) {
    if (gForced) {
        scriptText = gOptions.script;
        gRun.captureDir = gOptions.captureDir;
        gRun.png = gOptions.png;
        gRun.realClock = gOptions.realClock;
        gRun.captureMax = gOptions.captureMax;
        return true;
    }
    const char* scriptPath = std::getenv("KINOVUE_SCRIPT");
    const char* capture = std::getenv("KINOVUE_CAPTURE");
    const char* png = std::getenv("KINOVUE_CAPTURE_PNG");
    const char* clock = std::getenv("KINOVUE_CLOCK");
    const char* max = std::getenv("KINOVUE_CAPTURE_MAX");
    if (max != nullptr && max[0] != '\0') {
        char* end = nullptr;
        unsigned long value = std::strtoul(max, &end, 10);
        if (*end != '\0' || max[0] == '-' || value > UINT32_MAX) {
            std::fprintf(stderr, "kinovue: KINOVUE_CAPTURE_MAX must be a number of pictures\n");
            return false;
        }
        gRun.captureMax = uint32_t(value);
    }
    bool haveScript = scriptPath != nullptr && scriptPath[0] != '\0';
    bool haveCapture = capture != nullptr && capture[0] != '\0';
    if (haveScript && !ReadScriptFile(scriptPath, scriptText)) {
        std::fprintf(stderr, "kinovue: cannot read the script %s\n", scriptPath);
        return false;
    }
    if (haveCapture) gRun.captureDir = capture;
    gRun.png = !(png != nullptr && std::strcmp(png, "0") == 0);
    // Unscripted and uncaptured, a person is watching: take real time.
    gRun.realClock =
        (clock != nullptr && std::strcmp(clock, "real") == 0) || !(haveScript || haveCapture);
    return true;
}

bool SetInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Unnamed, the headless driver runs only for a script or a capture: a person
// without a display would otherwise watch nothing play.
bool Usable() { return SetInEnvironment("KINOVUE_SCRIPT") || SetInEnvironment("KINOVUE_CAPTURE"); }

bool Start() {
    gRun = Headless{};
    std::string text;
    if (!TakeSettings(text)) return false;
    std::string error;
    if (!PcParseScript(text, gRun.script, error)) {
        std::fprintf(stderr, "kinovue: script %s\n", error.c_str());
        return false;
    }
    gRun.delivered.assign(gRun.script.events.size(), false);
    gRun.pending = gRun.script.events.size();
    PcTheMachine().mouse.present = !gRun.script.noMouse;
    if (!gRun.captureDir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(gRun.captureDir, ignored);
        std::string path = gRun.captureDir + "/frames.log";
        gRun.logFile = std::fopen(path.c_str(), "w");
        if (gRun.logFile == nullptr) {
            std::fprintf(stderr, "kinovue: cannot write %s\n", path.c_str());
            return false;
        }
    }
    gRun.logInMemory = gForced && gOptions.log;
    gRun.keepLog = gRun.logInMemory || gRun.logFile != nullptr;
    PcRealClockStart(gRun.clock);
    return true;
}

bool Stop() {
    if (gRun.logFile != nullptr) {
        if (std::fclose(gRun.logFile) != 0 && !gRun.failed) {
            gRun.failed = true;
            std::fprintf(stderr, "kinovue: cannot write %s/frames.log\n", gRun.captureDir.c_str());
        }
        gRun.logFile = nullptr;
    }
    return !gRun.failed;
}

// A capture without a script has nobody to stop it.
bool Unattended() { return !gRun.captureDir.empty() && gRun.script.events.empty(); }

uint32_t ReadTimer() { return uint32_t(Now()); }

void FrameWaitBegins() {
    CaptureFrame();
    gRun.frameWaits++;
    gRun.pollsInRow = 0;
    DueCheck();
}

uint32_t WaitFrame(uint32_t deadline, bool begun) {
    if (!begun) FrameWaitBegins();
    gRun.pollsInRow = 0;
    uint32_t now = 0;
    if (gRun.realClock) {
        now = PcRealClockWait(gRun.clock, deadline, nullptr);
    } else {
        now = uint32_t(gRun.now);
        if (int32_t(now - deadline) <= 0) {
            gRun.now += uint32_t(deadline + 1 - now);
            now = deadline + 1;
        }
    }
    DueCheck();
    if (gRun.frameWaits >= kMaxFrameWaits) End("frames");
    return now;
}

void Delay(unsigned ms) {
    gRun.pollsInRow = 0;
    if (gRun.realClock)
        PcRealClockSleepMs(ms);
    else
        gRun.now += (uint64_t(ms) * kPcTimerHz + 255999) / 256000;
    DueCheck();
}

void ModeSet() {
    uint32_t time = uint32_t(Now());
    Log(PcModeLine(time, PcTheMachine().mode));
    Log(PcDacLine(time, PcTheMachine()));
}

void DacLoaded() { Log(PcDacLine(uint32_t(Now()), PcTheMachine())); }

void CountPoll() {
    if (++gRun.pollsInRow > kStallPolls && PcKeyEmpty(PcTheMachine().keys)) Stalled();
}

bool KeyWaiting() {
    DueCheck();
    // The limit counts the polls that have passed; the next one finds Q.
    if (gRun.keyPolls++ >= kMaxKeyPolls) End("polls");
    CountPoll();
    return gRun.ended || !PcKeyEmpty(PcTheMachine().keys);
}

uint8_t ReadKey() {
    PcMachine& machine = PcTheMachine();
    DueCheck();
    gRun.pollsInRow = 0;
    while (PcKeyEmpty(machine.keys) && !gRun.ended && !PcStopSignalled())
        Stalled();
    uint8_t code = 'q';
    PcKeyPop(machine.keys, code);
    return code;
}

bool MousePresent() { return PcTheMachine().mouse.present; }

void MousePoll() {
    DueCheck();
    CountPoll();
}

void TimerProgrammed() { gRun.timerPrograms++; }

void DecoderReturned() { CaptureFrame(true); }

} // namespace

const PcDriver kPcHeadlessDriver = {
    .name = "headless",
    .usable = Usable,
    .start = Start,
    .stop = Stop,
    .readTimer = ReadTimer,
    .frameWaitBegins = FrameWaitBegins,
    .waitFrame = WaitFrame,
    .delay = Delay,
    .modeSet = ModeSet,
    .dacLoaded = DacLoaded,
    .keyWaiting = KeyWaiting,
    .readKey = ReadKey,
    .mousePresent = MousePresent,
    .mousePoll = MousePoll,
    .timerProgrammed = TimerProgrammed,
    .decoderReturned = DecoderReturned,
    .unattended = Unattended,
};

bool PcHeadlessForced() { return gForced; }

void PcHeadlessUse(const PcHeadlessOptions& options) {
    gForced = true;
    gOptions = options;
}

void PcHeadlessRelease() {
    gForced = false;
    gOptions = PcHeadlessOptions{};
}

uint32_t PcHeadlessClock() { return uint32_t(Now()); }

std::string PcHeadlessLog() { return gRun.log; }

uint32_t PcHeadlessFrameWaits() { return gRun.frameWaits; }

uint32_t PcHeadlessTimerPrograms() { return gRun.timerPrograms; }
