// The player's clock and the user's input between frames. Time values are
// 1/256ths of a BIOS tick; a frame period is 4608 / FrameRate of them.
#include "player/control.h"

#include "platform/pc/pc.h"

PlaybackControl Playback;

constexpr int32_t kUnitsPerPeriodSecond = 4608; // 18 ticks of 256 units

enum : uint8_t {
    kKeyEnter = 0x0D,
    kKeyEsc = 0x1B,
    kKeySpace = 0x20,
    kScanF1 = 0x3B,
    kScanF10 = 0x44,
};

// FrameRate for F1 to F10.
static const int16_t kFunctionKeyRates[10] = {60, 30, 24, 15, 12, 10, 8, 4, 2, 1};

static int16_t PollKeysAndMouse() {
    if (Playback.MouseAbort) {
        // Keys stay unread here: they only signal the end.
        Playback.QuitAll = MouseMoved() == 1 || PcKeyWaiting();
        return Playback.QuitAll ? 1 : 0;
    }
    if (Playback.SkipPending) {
        Playback.SkipPending = false;
        return 1;
    }
    if (!PcKeyWaiting()) return Playback.QuitAll ? 1 : 0;
    uint8_t key = PcReadKey();
    switch (key) {
        case kKeyEnter:
            Playback.Paused = false;
            Playback.LastFrameTime = ReadTimer();
            break;
        case kKeyEsc:
            Playback.Paused = false;
            return 1;
        case kKeySpace:
            if (Playback.Paused) Playback.StepRequest = true;
            Playback.Paused = true;
            break;
        case '+':
        case '=':
            // The top of the 16-bit range is kept rather than wrapping negative.
            if (Playback.FrameRate < INT16_MAX)
                Playback.FrameRate = int16_t(Playback.FrameRate + 1);
            break;
        case '-':
        case '_': {
            int rate = Playback.FrameRate - 1;
            Playback.FrameRate = int16_t(rate <= 0 ? 1 : rate);
            break;
        }
        case 'Q':
        case 'q':
        case 'X':
        case 'x':
            Playback.QuitAll = true;
            break;
        default: {
            // Taken as the lead code of a function key; its scan code follows.
            uint8_t second = PcReadKey();
            if (second >= kScanF1 && second <= kScanF10)
                Playback.FrameRate = kFunctionKeyRates[second - kScanF1];
            break;
        }
    }
    return Playback.QuitAll ? 1 : 0;
}

// Tells the driver what is playing when the file, the rate or the pause
// changed since it was last told.
static void ShowStatus() {
    if (Playback.statusShown && Playback.shownName == Playback.playingName &&
        Playback.shownRate == Playback.FrameRate && Playback.shownPaused == Playback.Paused)
        return;
    Playback.statusShown = true;
    Playback.shownName = Playback.playingName;
    Playback.shownRate = Playback.FrameRate;
    Playback.shownPaused = Playback.Paused;
    PcShowStatus(Playback.playingName.c_str(), Playback.FrameRate, Playback.Paused);
}

void ShowPlayingFile(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    Playback.playingName = name;
    ShowStatus();
}

int16_t PollInput() {
    int16_t answer = PollKeysAndMouse();
    if (!Playback.MouseAbort) ShowStatus();
    if (answer != 0) Playback.StopsAnswered++;
    return answer;
}

void CountFrameShown() { Playback.FramesShown++; }

void WaitNextFrame() {
    // A wait that a pause holds has begun all the same: what it holds is shown
    // (and captured) now, also when a single step ends it without pacing.
    bool begun = Playback.Paused;
    if (begun) PcFrameWaitBegins();
    while (Playback.Paused) {
        if (PollInput() != 0) {
            Playback.SkipPending = true;
            Playback.StepRequest = false;
            return;
        }
        if (Playback.StepRequest) {
            Playback.StepRequest = false;
            return;
        }
    }
    // A list file may set a rate below 1; pace such a rate as 1 frame a period.
    int16_t rate = Playback.FrameRate < 1 ? int16_t(1) : Playback.FrameRate;
    int16_t period = int16_t(kUnitsPerPeriodSecond / rate);
    uint32_t deadline = Playback.LastFrameTime + uint32_t(int32_t(period));
    if (Playback.NextFramePeriod != 0) {
        deadline = Playback.LastFrameTime + Playback.NextFramePeriod;
        Playback.NextFramePeriod = 0;
    }
    if (begun)
        PcWaitFrameBegun(deadline);
    else
        PcWaitFrame(deadline);
    // The deadline, not the time read: a late frame is caught up by shorter
    // waits and the cadence stays fixed.
    Playback.LastFrameTime = deadline;
}

void ResetFrameClock() {
    ProgramTimer();
    Playback.LastFrameTime = ReadTimer();
}

void SetFrameRate(int16_t rate) {
    Playback.FrameRate = rate;
    if (Playback.statusShown) ShowStatus();
}

void SetMouseAbort(bool on) { Playback.MouseAbort = on; }

uint32_t ReadTimer() { return PcReadTimer(); }

void ProgramTimer() { PcProgramTimer(); }

int MouseStart() {
    if (PcMouseReset() != 0xFFFF) return 0;
    PcMouseHide();
    PcMouseSetRangeX(0, 638);
    PcMouseSetRangeY(0, 199);
    PcMouseSetPosition(160, 100);
    return 1;
}

uint16_t MouseRead(uint16_t& x, uint16_t& y) {
    uint16_t planeX = 0;
    uint16_t planeY = 0;
    uint16_t buttons = PcMouseRead(planeX, planeY);
    x = uint16_t(planeX >> 1);
    y = planeY;
    return uint16_t(buttons & 7);
}

int MouseMoved() {
    if (Playback.MouseInitPending) {
        if (!MouseStart()) {
            // No mouse driver: later polls work in keyboard mode.
            Playback.MouseAbort = false;
            return 0;
        }
        Playback.recordButtons = MouseRead(Playback.recordX, Playback.recordY);
        Playback.MouseInitPending = false;
        return 0;
    }
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t buttons = MouseRead(x, y);
    return (buttons != Playback.recordButtons || x != Playback.recordX || y != Playback.recordY)
               ? 1
               : 0;
}
