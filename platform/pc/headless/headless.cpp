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

// What PcHeadlessUse asked for; it holds over many runs, until released.
struct HeadlessUse {
    bool forced = false;
    PcHeadlessOptions options;
};

// The driver's state: the settings of the harness and the run under way
// (fresh at each start; what it recorded stays readable after its stop).
struct HeadlessState {
    HeadlessUse use;
    Headless run;
};

HeadlessState gHeadless;

uint64_t Now() {
    return gHeadless.run.realClock ? PcRealClockUnits(gHeadless.run.clock) : gHeadless.run.now;
}

void End(const char* reason);

// A capture that cannot be written ends the run as a failure.
void CaptureFailed(const std::string& path) {
    if (gHeadless.run.failed) return;
    gHeadless.run.failed = true;
    std::fprintf(stderr, "kinovue: cannot write %s\n", path.c_str());
    End("error");
}

// The log goes out line by line as the run goes, so that it is there up to
// the moment a run is stopped, and is not held in memory.
void Log(const std::string& line) {
    if (!gHeadless.run.keepLog) return;
    if (gHeadless.run.logInMemory) gHeadless.run.log += line;
    if (gHeadless.run.logFile != nullptr && !gHeadless.run.logFailed) {
        if (std::fputs(line.c_str(), gHeadless.run.logFile) < 0 ||
            std::fflush(gHeadless.run.logFile) != 0) {
            gHeadless.run.logFailed = true;
            CaptureFailed(gHeadless.run.captureDir + "/frames.log");
        }
    }
}

// The driver gives up on the run: Q waits in the buffer from now on.
void End(const char* reason) {
    if (gHeadless.run.ended) return;
    gHeadless.run.ended = true;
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
    if (gHeadless.run.pending == 0) return;
    uint64_t now = Now();
    for (size_t i = 0; i < gHeadless.run.script.events.size(); i++) {
        if (gHeadless.run.delivered[i]) continue;
        const PcScriptEvent& event = gHeadless.run.script.events[i];
        bool due = event.atFrame ? gHeadless.run.frameWaits >= event.when : now >= event.when;
        if (!due) continue;
        if (!Deliver(event)) return;
        gHeadless.run.delivered[i] = true;
        gHeadless.run.pending--;
    }
}

// The earliest time event still to come; false when none is left.
bool NextTimeEvent(uint64_t& when) {
    bool found = false;
    for (size_t i = 0; i < gHeadless.run.script.events.size(); i++) {
        const PcScriptEvent& event = gHeadless.run.script.events[i];
        if (gHeadless.run.delivered[i] || event.atFrame) continue;
        if (!found || event.when < when) when = event.when;
        found = true;
    }
    return found;
}

// The player waits for input: bring the clock to the next time event (frame
// events cannot come while nothing waits for a frame), or end the run.
void Stalled() {
    gHeadless.run.pollsInRow = 0;
    uint64_t when = 0;
    if (!NextTimeEvent(when)) {
        End("input");
        return;
    }
    if (gHeadless.run.realClock)
        PcRealClockSleepUntil(gHeadless.run.clock, when);
    else if (when > gHeadless.run.now)
        gHeadless.run.now = when;
    DueCheck();
}

void CaptureFrame(bool returned = false) {
    const PcMachine& machine = PcTheMachine();
    uint32_t seq = ++gHeadless.run.frameSeq;
    if (gHeadless.use.forced && gHeadless.use.options.onFrame != nullptr)
        gHeadless.use.options.onFrame(gHeadless.use.options.frameContext, uint32_t(Now()), machine,
                                      returned);
    // The picture's checksum is most of a frame's cost: only for a reader.
    if (gHeadless.run.keepLog) Log(PcFrameLine(seq, uint32_t(Now()), machine));
    if (gHeadless.run.png && !gHeadless.run.captureDir.empty() && !gHeadless.run.failed) {
        if (seq > gHeadless.run.captureMax) {
            if (seq == gHeadless.run.captureMax + 1)
                Log("limit " + std::to_string(gHeadless.run.captureMax) + " pictures\n");
            return;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%06u.png", seq);
        std::string path = gHeadless.run.captureDir + "/" + name;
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
    if (gHeadless.use.forced) {
        scriptText = gHeadless.use.options.script;
        gHeadless.run.captureDir = gHeadless.use.options.captureDir;
        gHeadless.run.png = gHeadless.use.options.png;
        gHeadless.run.realClock = gHeadless.use.options.realClock;
        gHeadless.run.captureMax = gHeadless.use.options.captureMax;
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
        gHeadless.run.captureMax = uint32_t(value);
    }
    bool haveScript = scriptPath != nullptr && scriptPath[0] != '\0';
    bool haveCapture = capture != nullptr && capture[0] != '\0';
    if (haveScript && !ReadScriptFile(scriptPath, scriptText)) {
        std::fprintf(stderr, "kinovue: cannot read the script %s\n", scriptPath);
        return false;
    }
    if (haveCapture) gHeadless.run.captureDir = capture;
    gHeadless.run.png = !(png != nullptr && std::strcmp(png, "0") == 0);
    // Unscripted and uncaptured, a person is watching: take real time.
    gHeadless.run.realClock =
        (clock != nullptr && std::strcmp(clock, "real") == 0) || !(haveScript || haveCapture);
    return true;
}

// Unnamed, the headless driver runs only for a script or a capture: a person
// without a display would otherwise watch nothing play.
bool Usable() { return PcEnvironmentSet("KINOVUE_SCRIPT") || PcEnvironmentSet("KINOVUE_CAPTURE"); }

bool Start() {
    gHeadless.run = Headless{};
    std::string text;
    if (!TakeSettings(text)) return false;
    std::string error;
    if (!PcParseScript(text, gHeadless.run.script, error)) {
        std::fprintf(stderr, "kinovue: script %s\n", error.c_str());
        return false;
    }
    gHeadless.run.delivered.assign(gHeadless.run.script.events.size(), false);
    gHeadless.run.pending = gHeadless.run.script.events.size();
    PcTheMachine().mouse.present = !gHeadless.run.script.noMouse;
    if (!gHeadless.run.captureDir.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(gHeadless.run.captureDir, ignored);
        std::string path = gHeadless.run.captureDir + "/frames.log";
        gHeadless.run.logFile = std::fopen(path.c_str(), "w");
        if (gHeadless.run.logFile == nullptr) {
            std::fprintf(stderr, "kinovue: cannot write %s\n", path.c_str());
            return false;
        }
    }
    gHeadless.run.logInMemory = gHeadless.use.forced && gHeadless.use.options.log;
    gHeadless.run.keepLog = gHeadless.run.logInMemory || gHeadless.run.logFile != nullptr;
    PcRealClockStart(gHeadless.run.clock);
    return true;
}

bool Stop() {
    if (gHeadless.run.logFile != nullptr) {
        if (std::fclose(gHeadless.run.logFile) != 0 && !gHeadless.run.failed) {
            gHeadless.run.failed = true;
            std::fprintf(stderr, "kinovue: cannot write %s/frames.log\n",
                         gHeadless.run.captureDir.c_str());
        }
        gHeadless.run.logFile = nullptr;
    }
    return !gHeadless.run.failed;
}

// A capture without a script has nobody to stop it.
bool Unattended() {
    return !gHeadless.run.captureDir.empty() && gHeadless.run.script.events.empty();
}

uint32_t ReadTimer() { return uint32_t(Now()); }

void FrameWaitBegins() {
    CaptureFrame();
    gHeadless.run.frameWaits++;
    gHeadless.run.pollsInRow = 0;
    DueCheck();
}

uint32_t WaitFrame(uint32_t deadline, bool begun) {
    if (!begun) FrameWaitBegins();
    gHeadless.run.pollsInRow = 0;
    uint32_t now = 0;
    if (gHeadless.run.realClock) {
        now = PcRealClockWait(gHeadless.run.clock, deadline, nullptr);
    } else {
        now = uint32_t(gHeadless.run.now);
        if (int32_t(now - deadline) <= 0) {
            gHeadless.run.now += uint32_t(deadline + 1 - now);
            now = deadline + 1;
        }
    }
    DueCheck();
    if (gHeadless.run.frameWaits >= kMaxFrameWaits) End("frames");
    return now;
}

void Delay(unsigned ms) {
    gHeadless.run.pollsInRow = 0;
    if (gHeadless.run.realClock)
        PcRealClockSleepMs(ms);
    else
        gHeadless.run.now += PcUnitsOfMs(ms);
    DueCheck();
}

void ModeSet() {
    uint32_t time = uint32_t(Now());
    Log(PcModeLine(time, PcTheMachine().mode));
    Log(PcDacLine(time, PcTheMachine()));
}

void DacLoaded() { Log(PcDacLine(uint32_t(Now()), PcTheMachine())); }

void CountPoll() {
    if (++gHeadless.run.pollsInRow > kStallPolls && PcKeyEmpty(PcTheMachine().keys)) Stalled();
}

bool KeyWaiting() {
    DueCheck();
    // The limit counts the polls that have passed; the next one finds Q.
    if (gHeadless.run.keyPolls++ >= kMaxKeyPolls) End("polls");
    CountPoll();
    return gHeadless.run.ended || !PcKeyEmpty(PcTheMachine().keys);
}

uint8_t ReadKey() {
    PcMachine& machine = PcTheMachine();
    DueCheck();
    gHeadless.run.pollsInRow = 0;
    while (PcKeyEmpty(machine.keys) && !gHeadless.run.ended && !PcStopSignalled())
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

void TimerProgrammed() { gHeadless.run.timerPrograms++; }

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

bool PcHeadlessForced() { return gHeadless.use.forced; }

void PcHeadlessUse(const PcHeadlessOptions& options) {
    gHeadless.use = HeadlessUse{.forced = true, .options = options};
}

void PcHeadlessRelease() { gHeadless.use = HeadlessUse{}; }

uint32_t PcHeadlessClock() { return uint32_t(Now()); }

std::string PcHeadlessLog() { return gHeadless.run.log; }

uint32_t PcHeadlessFrameWaits() { return gHeadless.run.frameWaits; }

uint32_t PcHeadlessTimerPrograms() { return gHeadless.run.timerPrograms; }
