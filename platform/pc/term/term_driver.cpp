// The terminal driver: the machine's picture drawn in the terminal through
// libchafa (kitty graphics, sixels or Unicode block symbols in 24-bit colour,
// by what the terminal supports or KINOVUE_TERM_MODE), fitted at 4:3 and
// redrawn on resize; keys read in raw mode and turned into PC codes; time
// from the host's monotonic clock. The terminal is put back on every way out:
// the end of the run, an exit, a signal or a crash.
#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc/driver.h"
#include "platform/pc/real_clock.h"
#include "platform/pc/signals.h"
#include "platform/pc/term/held_stderr.h"
#include "platform/pc/term/term_input.h"

namespace {

enum class Look { Symbols, Sixels, Kitty };

// What was last drawn: a present that would draw the same again is skipped.
struct Shown {
    bool valid = false;
    uint8_t mode = 0;
    uint8_t dac[kPcDacBytes] = {};
    uint8_t memory[kPcPicturePixels] = {};
};

struct Term {
    int fd = -1;
    bool active = false;   // raw mode in force (what the restore undoes)
    bool graphics = false; // the alternate screen shows the picture
    bool closed = false;   // the terminal went away: Q from now on
    PcRealClock clock;
    Look look = Look::Symbols;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasConfig* config = nullptr;
    ChafaCanvas* canvas = nullptr;
    ChafaSymbolMap* symbols = nullptr;
    PcTermArea area;
    int columns = 0, rows = 0;
    std::string out; // bytes still to go to the terminal
    size_t sent = 0;
    bool stale = true; // what the terminal shows is not the machine's picture
    uint8_t in[256] = {};
    size_t inCount = 0;
    uint16_t heldButtons = 0;
    unsigned idlePolls = 0;
    // Figures for the benchmark (KINOVUE_TERM_STATS names a file for them).
    unsigned long drawn = 0, dropped = 0, waits = 0, lateWaits = 0;
    uint32_t worstLate = 0;
    uint64_t drawUnits = 0;
    Shown shown;
};

Term gTerm;
uint8_t gIndices[kPcPicturePixels];
uint8_t gRgba[kPcPicturePixels * 4];

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGPIPE};
constexpr size_t kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// What the signal handlers and the exit handler share with the driver: the
// terminal's own settings and where to put them back. Kept apart from Term,
// which a run replaces, because the handlers outlive it.
struct TermSignals {
    struct termios saved = {};
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t resumed = 0;
    volatile sig_atomic_t restoreFd = -1; // the fd the async restore writes to
    struct sigaction previous[kFatalSignalCount] = {};
    struct sigaction previousWinch = {}, previousTstp = {};
    bool installed = false;
    bool exitHandlerInstalled = false;
};

TermSignals gSignals;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kClear[] = "\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Pointer motion and buttons as xterm's SGR reports, for the mouse abort.
constexpr char kMouseOn[] = "\x1b[?1003h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1003l";
// What a restore from a signal handler writes: everything off, in one go.
constexpr char kRestoreAll[] = "\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[?25h\x1b[?1049l";

void WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) return;
            continue;
        }
        if (n <= 0) return;
        bytes += n;
        count -= size_t(n);
    }
}

// The settings back at once, unread input dropped. Not TCSAFLUSH: that
// waits for the output to drain, for ever on a terminal that stopped reading.
void PutSettingsBack(int fd) {
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &gSignals.saved);
}

// Only async-signal-safe calls: the handlers and the exit handler use it.
// Writes stay non-blocking (given up after a while), so that a stalled
// terminal cannot hold the exit.
void RestoreNow() {
    int fd = gSignals.restoreFd;
    if (fd < 0) return;
    gSignals.restoreFd = -1;
    WriteAll(fd, kRestoreAll, sizeof kRestoreAll - 1);
    PutSettingsBack(fd);
    TermReleaseStderr();
}

void OnFatal(int sig) {
    RestoreNow();
    // Then the signal does what it would have done without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnResize(int) { gSignals.resized = 1; }

void OnStop(int) {
    int fd = gSignals.restoreFd;
    RestoreNow();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Running again: raw mode, the screen and the picture are set up anew.
    struct sigaction again = {};
    sigemptyset(&again.sa_mask);
    again.sa_handler = OnStop;
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    gSignals.restoreFd = fd;
    gSignals.resumed = 1;
    gSignals.resized = 1;
}

void AtExit() { RestoreNow(); }

void InstallHandlers() {
    if (!gSignals.exitHandlerInstalled) {
        std::atexit(AtExit);
        gSignals.exitHandlerInstalled = true;
    }
    if (gSignals.installed) return;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnFatal;
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < kFatalSignalCount; i++)
        sigaction(kFatalSignals[i], &action, &gSignals.previous[i]);
    struct sigaction winch = {};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = OnResize;
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &gSignals.previousWinch);
    struct sigaction stop = {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = OnStop;
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, &gSignals.previousTstp);
    gSignals.installed = true;
}

void RemoveHandlers() {
    if (!gSignals.installed) return;
    for (size_t i = 0; i < kFatalSignalCount; i++)
        sigaction(kFatalSignals[i], &gSignals.previous[i], nullptr);
    sigaction(SIGWINCH, &gSignals.previousWinch, nullptr);
    sigaction(SIGTSTP, &gSignals.previousTstp, nullptr);
    gSignals.installed = false;
}

// Keys one by one, no echo; Ctrl+C and the like still signal, and output
// keeps its line ends so that text printed meanwhile reads normally.
bool EnterRaw() {
    struct termios raw = gSignals.saved;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    // With O_NONBLOCK: no byte gives EAGAIN, and 0 only a hang-up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcflush(gTerm.fd, TCIFLUSH);
    return tcsetattr(gTerm.fd, TCSANOW, &raw) == 0;
}

void Quit();

void Queue(const char* bytes, size_t count) { gTerm.out.append(bytes, count); }

// Sends what the terminal takes now; true when nothing is left.
bool Flush() {
    while (gTerm.sent < gTerm.out.size()) {
        ssize_t n = write(gTerm.fd, gTerm.out.data() + gTerm.sent, gTerm.out.size() - gTerm.sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        if (n <= 0) {
            // The terminal is gone: nothing more can be shown or typed.
            Quit();
            gTerm.out.clear();
            gTerm.sent = 0;
            return true;
        }
        gTerm.sent += size_t(n);
    }
    gTerm.out.clear();
    gTerm.sent = 0;
    return true;
}

// Waits for the terminal to take everything queued (at most timeoutMs).
void Drain(int timeoutMs) {
    while (!Flush()) {
        struct pollfd p = {gTerm.fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
    }
}

Look ChooseLook(ChafaTermInfo* detected) {
    const char* forced = std::getenv("KINOVUE_TERM_MODE");
    if (forced != nullptr && forced[0] != '\0') {
        if (std::strcmp(forced, "kitty") == 0) return Look::Kitty;
        if (std::strcmp(forced, "sixels") == 0 || std::strcmp(forced, "sixel") == 0)
            return Look::Sixels;
        if (std::strcmp(forced, "symbols") != 0 && std::strcmp(forced, "blocks") != 0)
            std::fprintf(stderr,
                         "kinovue: unknown KINOVUE_TERM_MODE \"%s\" (kitty, sixels or symbols)\n",
                         forced);
        return Look::Symbols;
    }
    if (chafa_term_info_have_seq(detected, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        return Look::Kitty;
    if (chafa_term_info_have_seq(detected, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return Look::Sixels;
    return Look::Symbols;
}

void DropCanvas() {
    if (gTerm.canvas != nullptr) chafa_canvas_unref(gTerm.canvas);
    gTerm.canvas = nullptr;
}

// The terminal's size now, and the canvas fitted to it.
void Measure() {
    struct winsize size = {};
    int columns = 80, rows = 24, cellWidth = 0, cellHeight = 0;
    if (ioctl(gTerm.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
            cellWidth = size.ws_xpixel / size.ws_col;
            cellHeight = size.ws_ypixel / size.ws_row;
        }
    }
    gTerm.columns = columns;
    gTerm.rows = rows;
    gTerm.area = PcTermFit(columns, rows, cellWidth, cellHeight);
    DropCanvas();
    chafa_canvas_config_set_geometry(gTerm.config, gTerm.area.columns, gTerm.area.rows);
    if (gTerm.look == Look::Kitty) {
        // The terminal scales kitty images to their cells itself: send about
        // the picture's own 320 x 200 pixels, not the screen's many more.
        int w = (int(kPcPictureWidth) + gTerm.area.columns - 1) / std::max(gTerm.area.columns, 1);
        int h = (int(kPcPictureHeight) + gTerm.area.rows - 1) / std::max(gTerm.area.rows, 1);
        chafa_canvas_config_set_cell_geometry(gTerm.config, std::max(w, 1), std::max(h, 1));
    } else if (cellWidth > 0 && cellHeight > 0) {
        chafa_canvas_config_set_cell_geometry(gTerm.config, cellWidth, cellHeight);
    } else {
        // A terminal that does not say its cell size: the 8 x 16 the fit took,
        // so that a sixel picture keeps 4:3.
        chafa_canvas_config_set_cell_geometry(gTerm.config, 8, 16);
    }
    gTerm.canvas = chafa_canvas_new(gTerm.config);
}

// The whole picture into the queue, from the machine as it is.
void Render() {
    const PcMachine& machine = PcTheMachine();
    if (!PcMachinePicture(machine, gIndices)) return;
    uint8_t colours[256][4];
    for (unsigned i = 0; i < 256; i++) {
        const uint8_t* rgb = machine.dac + i * 3;
        for (unsigned c = 0; c < 3; c++)
            colours[i][c] = uint8_t((rgb[c] << 2) | (rgb[c] >> 4));
        colours[i][3] = 255;
    }
    for (unsigned i = 0; i < kPcPicturePixels; i++)
        std::memcpy(gRgba + 4 * i, colours[gIndices[i]], 4);
    if (gTerm.canvas == nullptr) return;
    chafa_canvas_draw_all_pixels(gTerm.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, gRgba,
                                 kPcPictureWidth, kPcPictureHeight, kPcPictureWidth * 4);
    GString* text = chafa_canvas_print(gTerm.canvas, gTerm.info);
    char at[32];
    if (gTerm.look == Look::Symbols) {
        // Row by row, each put at its place, so the picture stays centred.
        const char* p = text->str;
        const char* end = text->str + text->len;
        for (int row = 0; p < end && row < gTerm.area.rows; row++) {
            const char* line = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (line == nullptr) line = end;
            int n = std::snprintf(at, sizeof at, "\x1b[%d;%dH", gTerm.area.row + row + 1,
                                  gTerm.area.column + 1);
            Queue(at, size_t(n));
            Queue(p, size_t(line - p));
            p = line + 1;
        }
        Queue("\x1b[0m", 4);
    } else {
        int n =
            std::snprintf(at, sizeof at, "\x1b[%d;%dH", gTerm.area.row + 1, gTerm.area.column + 1);
        Queue(at, size_t(n));
        Queue(text->str, text->len);
    }
    g_string_free(text, TRUE);
}

bool Unchanged(const PcMachine& machine) {
    return gTerm.shown.valid && gTerm.shown.mode == machine.mode &&
           std::memcmp(gTerm.shown.dac, machine.dac, kPcDacBytes) == 0 &&
           std::memcmp(gTerm.shown.memory, machine.memory, kPcPicturePixels) == 0;
}

void ShowGraphics(bool on) {
    if (on == gTerm.graphics) return;
    gTerm.graphics = on;
    if (on) {
        Queue(kEnterScreen, sizeof kEnterScreen - 1);
        gTerm.stale = true;
    } else {
        // The text screen is the terminal's own: what the player prints at
        // its end shows there.
        Queue(kLeaveScreen, sizeof kLeaveScreen - 1);
        gTerm.shown.valid = false;
    }
    Drain(200);
    if (on)
        TermHoldStderr();
    else
        TermReleaseStderr();
}

void TakeResize() {
    if (!gSignals.resized) return;
    gSignals.resized = 0;
    if (gSignals.resumed) {
        gSignals.resumed = 0;
        if (gTerm.fd >= 0 && gTerm.active) EnterRaw();
        Queue(kMouseOn, sizeof kMouseOn - 1);
        if (gTerm.graphics) {
            Queue(kEnterScreen, sizeof kEnterScreen - 1);
            TermHoldStderr();
        }
    }
    Measure();
    if (gTerm.graphics) {
        Queue(kClear, sizeof kClear - 1);
        gTerm.stale = true;
    }
}

// Draws the machine's picture unless the terminal still has the last one to
// take in: such a frame is dropped from the screen (the clock goes on), and
// the latest picture is drawn once the terminal has caught up.
void Present(bool mayDraw = true) {
    TakeResize();
    if (!gTerm.graphics) return;
    if (!Flush()) {
        gTerm.stale = true;
        return;
    }
    const PcMachine& machine = PcTheMachine();
    if (!gTerm.stale && Unchanged(machine)) return;
    if (!mayDraw) {
        gTerm.stale = true;
        return;
    }
    uint64_t before = PcRealClockUnits(gTerm.clock);
    Render();
    gTerm.drawUnits += PcRealClockUnits(gTerm.clock) - before;
    gTerm.drawn++;
    gTerm.stale = false;
    gTerm.shown.valid = true;
    gTerm.shown.mode = machine.mode;
    std::memcpy(gTerm.shown.dac, machine.dac, kPcDacBytes);
    std::memcpy(gTerm.shown.memory, machine.memory, kPcPicturePixels);
    Flush();
}

void PushKey(const PcTermEvent& event) {
    PcKeyPush(PcTheMachine().keys, event.codes, event.codeCount);
}

// The terminal went away: Q ends the run, as closing the window does.
void Quit() {
    if (gTerm.closed) return;
    gTerm.closed = true;
    const uint8_t q = 'q';
    PcKeyPush(PcTheMachine().keys, &q, 1);
}

// Bytes typed so far into keys and pointer moves. waitMs: how long a lone
// Esc may wait for the rest of a sequence.
void Pump(int waitMs = 0) {
    TakeResize();
    for (;;) {
        if (gTerm.inCount < sizeof gTerm.in) {
            ssize_t n = read(gTerm.fd, gTerm.in + gTerm.inCount, sizeof gTerm.in - gTerm.inCount);
            if (n > 0) {
                gTerm.inCount += size_t(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                Quit();
            }
        }
        if (gTerm.inCount == 0) return;
        PcTermEvent event;
        size_t used = PcTermParse(gTerm.in, gTerm.inCount, false, event);
        if (used == 0) {
            // The start of a sequence: its rest comes at once, or it was Esc.
            struct pollfd p = {gTerm.fd, POLLIN, 0};
            bool more = waitMs > 0 && poll(&p, 1, waitMs) > 0;
            if (more) continue;
            used = PcTermParse(gTerm.in, gTerm.inCount, true, event);
        }
        if (event.kind == PcTermEventKind::Key) PushKey(event);
        if (event.kind == PcTermEventKind::Mouse) {
            int x = 0, y = 0;
            PcTermCellToPlane(gTerm.area, event.column, event.row, x, y);
            PcMachine& machine = PcTheMachine();
            PcMouseMoveTo(machine.mouse, x, y);
            machine.mouse.buttons = event.buttons;
        }
        std::memmove(gTerm.in, gTerm.in + used, gTerm.inCount - used);
        gTerm.inCount -= used;
        if (gTerm.inCount == 0) return;
    }
}

void WriteStats() {
    const char* path = std::getenv("KINOVUE_TERM_STATS");
    if (path == nullptr || path[0] == '\0') return;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    double drawMs =
        gTerm.drawn ? double(gTerm.drawUnits) * 256000.0 / kPcTimerHz / double(gTerm.drawn) : 0.0;
    std::fprintf(file,
                 "mode %s\ncells %dx%d\npicture %dx%d\nwaits %lu\ndrawn %lu\ndropped %lu\n"
                 "late_waits %lu\nworst_late_units %u\ndraw_ms_mean %.2f\n",
                 gTerm.look == Look::Kitty    ? "kitty"
                 : gTerm.look == Look::Sixels ? "sixels"
                                              : "symbols",
                 gTerm.columns, gTerm.rows, gTerm.area.columns, gTerm.area.rows, gTerm.waits,
                 gTerm.drawn, gTerm.dropped, gTerm.lateWaits, gTerm.worstLate, drawMs);
    std::fclose(file);
}

void Shutdown() {
    if (gTerm.fd >= 0) {
        if (gTerm.active) {
            Drain(200);
            Queue(kMouseOff, sizeof kMouseOff - 1);
            if (gTerm.graphics) Queue(kLeaveScreen, sizeof kLeaveScreen - 1);
            Drain(500);
            TermReleaseStderr();
            gSignals.restoreFd = -1;
            int flags = fcntl(gTerm.fd, F_GETFL);
            if (flags >= 0) fcntl(gTerm.fd, F_SETFL, flags & ~O_NONBLOCK);
            PutSettingsBack(gTerm.fd);
        }
        close(gTerm.fd);
    }
    RemoveHandlers();
    DropCanvas();
    if (gTerm.config != nullptr) chafa_canvas_config_unref(gTerm.config);
    if (gTerm.symbols != nullptr) chafa_symbol_map_unref(gTerm.symbols);
    if (gTerm.info != nullptr) chafa_term_info_unref(gTerm.info);
    gTerm = Term{};
}

bool Start() {
    gTerm = Term{};
    gTerm.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (gTerm.fd < 0 || !isatty(gTerm.fd) || tcgetattr(gTerm.fd, &gSignals.saved) != 0) {
        std::fprintf(stderr, "kinovue: no terminal to draw in\n");
        if (gTerm.fd >= 0) close(gTerm.fd);
        gTerm.fd = -1;
        return false;
    }
    ChafaTermDb* db = chafa_term_db_get_default();
    gchar** env = g_get_environ();
    ChafaTermInfo* detected = chafa_term_db_detect(db, env);
    g_strfreev(env);
    gTerm.look = ChooseLook(detected);
    // What the terminal's entry lacks (24-bit colour, say) comes from the
    // common sequences that almost every terminal of today takes.
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(detected, fallback);
    chafa_term_info_unref(fallback);
    gTerm.info = detected;

    // KINOVUE_TERM_THREADS: chafa's worker threads (default: chafa's choice).
    if (const char* threads = std::getenv("KINOVUE_TERM_THREADS"))
        if (std::atoi(threads) > 0) chafa_set_n_threads(std::atoi(threads));
    gTerm.config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(gTerm.config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(gTerm.config,
                                       gTerm.look == Look::Kitty    ? CHAFA_PIXEL_MODE_KITTY
                                       : gTerm.look == Look::Sixels ? CHAFA_PIXEL_MODE_SIXELS
                                                                    : CHAFA_PIXEL_MODE_SYMBOLS);
    gTerm.symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(gTerm.symbols,
                                 ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(gTerm.config, gTerm.symbols);
    // Frames come every few tens of milliseconds: a quick choice of symbols.
    chafa_canvas_config_set_work_factor(gTerm.config, 0.2f);
    chafa_canvas_config_set_preprocessing_enabled(gTerm.config, FALSE);

    gSignals.restoreFd = gTerm.fd;
    InstallHandlers();
    if (!EnterRaw()) {
        std::fprintf(stderr, "kinovue: cannot set the terminal up\n");
        Shutdown();
        return false;
    }
    gTerm.active = true;
    int flags = fcntl(gTerm.fd, F_GETFL);
    fcntl(gTerm.fd, F_SETFL, flags | O_NONBLOCK);
    Queue(kMouseOn, sizeof kMouseOn - 1);
    Drain(200);
    Measure();
    PcRealClockStart(gTerm.clock);
    return true;
}

bool Stop() {
    WriteStats();
    Shutdown();
    return true;
}

bool SetInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Someone at a terminal, with no script or capture asking for a test run.
bool Usable() {
    return isatty(0) && isatty(1) && !SetInEnvironment("KINOVUE_SCRIPT") &&
           !SetInEnvironment("KINOVUE_CAPTURE");
}

uint32_t ReadTimer() { return uint32_t(PcRealClockUnits(gTerm.clock)); }

void FrameWaitBegins() {
    gTerm.idlePolls = 0;
    Present();
    Pump();
}

// Sleeps on the terminal until the unit count reaches target: input is read
// and queued output sent meanwhile; the last moment is read off the clock.
uint32_t WaitUntil(uint64_t target) {
    constexpr uint64_t kSpinUnits = 6; // about 1.3 ms
    for (;;) {
        uint64_t now = PcRealClockUnits(gTerm.clock);
        if (PcStopSignalled()) return uint32_t(now);
        if (now + kSpinUnits >= target) break;
        int ms = int((target - kSpinUnits - now) * 256000 / kPcTimerHz);
        if (ms < 1) break;
        short events = POLLIN;
        if (gTerm.sent < gTerm.out.size()) events |= POLLOUT;
        struct pollfd p = {gTerm.fd, events, 0};
        int ready = poll(&p, 1, ms > 15 ? 15 : ms);
        if (ready > 0 && (p.revents & POLLOUT)) Flush();
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP))) Pump();
        // Caught up: the picture that was dropped is drawn now, in time.
        if (gTerm.stale && gTerm.sent >= gTerm.out.size() && gTerm.graphics) {
            uint64_t left = target - std::min(target, PcRealClockUnits(gTerm.clock));
            if (left > 2 * kSpinUnits + gTerm.drawUnits / (gTerm.drawn ? gTerm.drawn : 1))
                Present();
        }
        TakeResize();
    }
    uint64_t now;
    while ((now = PcRealClockUnits(gTerm.clock)) < target) {
    }
    return uint32_t(now);
}

uint32_t WaitFrame(uint32_t deadline, bool begun) {
    gTerm.waits++;
    uint32_t now = ReadTimer();
    int32_t ahead = int32_t(deadline - now);
    if (ahead < 0) {
        gTerm.lateWaits++;
        if (uint32_t(-ahead) > gTerm.worstLate) gTerm.worstLate = uint32_t(-ahead);
    }
    if (!begun) {
        gTerm.idlePolls = 0;
        // A wait that begins past its time has no time for drawing.
        Present(ahead > 0);
        Pump();
    }
    gTerm.idlePolls = 0;
    now = ReadTimer();
    ahead = int32_t(deadline - now);
    if (ahead >= 0) now = WaitUntil(PcRealClockUnits(gTerm.clock) + uint64_t(ahead) + 1);
    // A frame whose picture never reached the terminal in its time.
    if (gTerm.stale && gTerm.graphics) gTerm.dropped++;
    return now;
}

void Delay(unsigned ms) {
    uint64_t start = PcRealClockUnits(gTerm.clock);
    gTerm.idlePolls = 0;
    Present();
    Pump();
    WaitUntil(start + (uint64_t(ms) * kPcTimerHz + 255999) / 256000);
}

void ModeSet() {
    uint8_t mode = PcTheMachine().mode;
    ShowGraphics(mode == 0x13 || mode == 0x0D);
    Present();
    Pump();
}

void DacLoaded() {
    Present();
    Pump();
}

// Many polls in a row with no wait between them: the player is paused and
// waits for a key. Show what it drew and sleep on the terminal instead of
// spinning.
constexpr unsigned kIdlePolls = 64;
constexpr int kIdleSleepMs = 10;

bool KeyWaiting() {
    Pump(20);
    PcKeyBuffer& keys = PcTheMachine().keys;
    if (gTerm.closed || !PcKeyEmpty(keys)) return true;
    if (++gTerm.idlePolls > kIdlePolls) {
        Present();
        struct pollfd p = {gTerm.fd, POLLIN, 0};
        poll(&p, 1, kIdleSleepMs);
        Pump(20);
    }
    return gTerm.closed || !PcKeyEmpty(keys);
}

uint8_t ReadKey() {
    PcKeyBuffer& keys = PcTheMachine().keys;
    Pump(20);
    while (PcKeyEmpty(keys) && !gTerm.closed && !PcStopSignalled()) {
        Present();
        struct pollfd p = {gTerm.fd, POLLIN, 0};
        poll(&p, 1, 100);
        Pump(20);
    }
    uint8_t code = 'q';
    PcKeyPop(keys, code);
    return code;
}

bool MousePresent() { return true; }

void MousePoll() { Pump(); }

void TimerProgrammed() {}

// The last picture of a decoder call is drawn after its last wait.
void DecoderReturned() {
    Present();
    Drain(100);
}

} // namespace

const PcDriver kPcTermDriver = {
    .name = "term",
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
};
