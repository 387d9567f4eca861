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
    // What was last drawn: a present that would draw the same again is skipped.
    PcShownPicture shown;
    // A drawing's work space: the picture's register numbers and colours.
    uint8_t indices[kPcPicturePixels] = {};
    uint8_t rgba[kPcPicturePixels * 4] = {};
};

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

// The driver's state: the run (fresh at each start and stop) and what the
// handlers share, which lives as long as the process.
struct TermState {
    Term run;
    TermSignals signals;
};

TermState gTerm;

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
    tcsetattr(fd, TCSANOW, &gTerm.signals.saved);
}

// Only async-signal-safe calls: the handlers and the exit handler use it.
// Writes stay non-blocking (given up after a while), so that a stalled
// terminal cannot hold the exit.
void RestoreNow() {
    int fd = gTerm.signals.restoreFd;
    if (fd < 0) return;
    gTerm.signals.restoreFd = -1;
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

void OnResize(int) { gTerm.signals.resized = 1; }

void OnStop(int) {
    int fd = gTerm.signals.restoreFd;
    RestoreNow();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Running again: raw mode, the screen and the picture are set up anew.
    struct sigaction again = {};
    sigemptyset(&again.sa_mask);
    again.sa_handler = OnStop;
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    gTerm.signals.restoreFd = fd;
    gTerm.signals.resumed = 1;
    gTerm.signals.resized = 1;
}

void AtExit() { RestoreNow(); }

void InstallHandlers() {
    if (!gTerm.signals.exitHandlerInstalled) {
        std::atexit(AtExit);
        gTerm.signals.exitHandlerInstalled = true;
    }
    if (gTerm.signals.installed) return;
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnFatal;
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < kFatalSignalCount; i++)
        sigaction(kFatalSignals[i], &action, &gTerm.signals.previous[i]);
    struct sigaction winch = {};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = OnResize;
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, &gTerm.signals.previousWinch);
    struct sigaction stop = {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = OnStop;
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, &gTerm.signals.previousTstp);
    gTerm.signals.installed = true;
}

void RemoveHandlers() {
    if (!gTerm.signals.installed) return;
    for (size_t i = 0; i < kFatalSignalCount; i++)
        sigaction(kFatalSignals[i], &gTerm.signals.previous[i], nullptr);
    sigaction(SIGWINCH, &gTerm.signals.previousWinch, nullptr);
    sigaction(SIGTSTP, &gTerm.signals.previousTstp, nullptr);
    gTerm.signals.installed = false;
}

// Keys one by one, no echo; Ctrl+C and the like still signal, and output
// keeps its line ends so that text printed meanwhile reads normally.
bool EnterRaw() {
    struct termios raw = gTerm.signals.saved;
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
    // With O_NONBLOCK: no byte gives EAGAIN, and 0 only a hang-up.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcflush(gTerm.run.fd, TCIFLUSH);
    return tcsetattr(gTerm.run.fd, TCSANOW, &raw) == 0;
}

void Quit();

void Queue(const char* bytes, size_t count) { gTerm.run.out.append(bytes, count); }

// Sends what the terminal takes now; true when nothing is left.
bool Flush() {
    while (gTerm.run.sent < gTerm.run.out.size()) {
        ssize_t n = write(gTerm.run.fd, gTerm.run.out.data() + gTerm.run.sent,
                          gTerm.run.out.size() - gTerm.run.sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        if (n <= 0) {
            // The terminal is gone: nothing more can be shown or typed.
            Quit();
            gTerm.run.out.clear();
            gTerm.run.sent = 0;
            return true;
        }
        gTerm.run.sent += size_t(n);
    }
    gTerm.run.out.clear();
    gTerm.run.sent = 0;
    return true;
}

// Waits for the terminal to take everything queued (at most timeoutMs).
void Drain(int timeoutMs) {
    while (!Flush()) {
        struct pollfd p = {gTerm.run.fd, POLLOUT, 0};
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
    if (gTerm.run.canvas != nullptr) chafa_canvas_unref(gTerm.run.canvas);
    gTerm.run.canvas = nullptr;
}

// The terminal's size now, and the canvas fitted to it.
void Measure() {
    struct winsize size = {};
    int columns = 80, rows = 24, cellWidth = 0, cellHeight = 0;
    if (ioctl(gTerm.run.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
            cellWidth = size.ws_xpixel / size.ws_col;
            cellHeight = size.ws_ypixel / size.ws_row;
        }
    }
    gTerm.run.columns = columns;
    gTerm.run.rows = rows;
    gTerm.run.area = PcTermFit(columns, rows, cellWidth, cellHeight);
    DropCanvas();
    chafa_canvas_config_set_geometry(gTerm.run.config, gTerm.run.area.columns, gTerm.run.area.rows);
    if (gTerm.run.look == Look::Kitty) {
        // The terminal scales kitty images to their cells itself: send about
        // the picture's own 320 x 200 pixels, not the screen's many more.
        int w = (int(kPcPictureWidth) + gTerm.run.area.columns - 1) /
                std::max(gTerm.run.area.columns, 1);
        int h =
            (int(kPcPictureHeight) + gTerm.run.area.rows - 1) / std::max(gTerm.run.area.rows, 1);
        chafa_canvas_config_set_cell_geometry(gTerm.run.config, std::max(w, 1), std::max(h, 1));
    } else if (cellWidth > 0 && cellHeight > 0) {
        chafa_canvas_config_set_cell_geometry(gTerm.run.config, cellWidth, cellHeight);
    } else {
        // A terminal that does not say its cell size: the 8 x 16 the fit took,
        // so that a sixel picture keeps 4:3.
        chafa_canvas_config_set_cell_geometry(gTerm.run.config, 8, 16);
    }
    gTerm.run.canvas = chafa_canvas_new(gTerm.run.config);
}

// The whole picture into the queue, from the machine as it is.
void Render() {
    const PcMachine& machine = PcTheMachine();
    if (!PcMachinePicture(machine, gTerm.run.indices)) return;
    uint8_t colours[256][4];
    for (unsigned i = 0; i < 256; i++) {
        const uint8_t* rgb = machine.dac + i * 3;
        for (unsigned c = 0; c < 3; c++)
            colours[i][c] = PcDacTo8Bits(rgb[c]);
        colours[i][3] = 255;
    }
    for (unsigned i = 0; i < kPcPicturePixels; i++)
        std::memcpy(gTerm.run.rgba + 4 * i, colours[gTerm.run.indices[i]], 4);
    if (gTerm.run.canvas == nullptr) return;
    chafa_canvas_draw_all_pixels(gTerm.run.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, gTerm.run.rgba,
                                 kPcPictureWidth, kPcPictureHeight, kPcPictureWidth * 4);
    GString* text = chafa_canvas_print(gTerm.run.canvas, gTerm.run.info);
    char at[32];
    if (gTerm.run.look == Look::Symbols) {
        // Row by row, each put at its place, so the picture stays centred.
        const char* p = text->str;
        const char* end = text->str + text->len;
        for (int row = 0; p < end && row < gTerm.run.area.rows; row++) {
            const char* line = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (line == nullptr) line = end;
            int n = std::snprintf(at, sizeof at, "\x1b[%d;%dH", gTerm.run.area.row + row + 1,
                                  gTerm.run.area.column + 1);
            Queue(at, size_t(n));
            Queue(p, size_t(line - p));
            p = line + 1;
        }
        Queue("\x1b[0m", 4);
    } else {
        int n = std::snprintf(at, sizeof at, "\x1b[%d;%dH", gTerm.run.area.row + 1,
                              gTerm.run.area.column + 1);
        Queue(at, size_t(n));
        Queue(text->str, text->len);
    }
    g_string_free(text, TRUE);
}

void ShowGraphics(bool on) {
    if (on == gTerm.run.graphics) return;
    gTerm.run.graphics = on;
    if (on) {
        Queue(kEnterScreen, sizeof kEnterScreen - 1);
        gTerm.run.stale = true;
    } else {
        // The text screen is the terminal's own: what the player prints at
        // its end shows there.
        Queue(kLeaveScreen, sizeof kLeaveScreen - 1);
        gTerm.run.shown.valid = false;
    }
    Drain(200);
    if (on)
        TermHoldStderr();
    else
        TermReleaseStderr();
}

void TakeResize() {
    if (!gTerm.signals.resized) return;
    gTerm.signals.resized = 0;
    if (gTerm.signals.resumed) {
        gTerm.signals.resumed = 0;
        if (gTerm.run.fd >= 0 && gTerm.run.active) EnterRaw();
        Queue(kMouseOn, sizeof kMouseOn - 1);
        if (gTerm.run.graphics) {
            Queue(kEnterScreen, sizeof kEnterScreen - 1);
            TermHoldStderr();
        }
    }
    Measure();
    if (gTerm.run.graphics) {
        Queue(kClear, sizeof kClear - 1);
        gTerm.run.stale = true;
    }
}

// Draws the machine's picture unless the terminal still has the last one to
// take in: such a frame is dropped from the screen (the clock goes on), and
// the latest picture is drawn once the terminal has caught up.
void Present(bool mayDraw = true) {
    TakeResize();
    if (!gTerm.run.graphics) return;
    if (!Flush()) {
        gTerm.run.stale = true;
        return;
    }
    const PcMachine& machine = PcTheMachine();
    if (!gTerm.run.stale && PcShownSame(gTerm.run.shown, machine)) return;
    if (!mayDraw) {
        gTerm.run.stale = true;
        return;
    }
    uint64_t before = PcRealClockUnits(gTerm.run.clock);
    Render();
    gTerm.run.drawUnits += PcRealClockUnits(gTerm.run.clock) - before;
    gTerm.run.drawn++;
    gTerm.run.stale = false;
    PcShownTake(gTerm.run.shown, machine);
    Flush();
}

void PushKey(const PcTermEvent& event) {
    PcKeyPush(PcTheMachine().keys, event.codes, event.codeCount);
}

// The terminal went away: Q ends the run, as closing the window does.
void Quit() {
    if (gTerm.run.closed) return;
    gTerm.run.closed = true;
    const uint8_t q = 'q';
    PcKeyPush(PcTheMachine().keys, &q, 1);
}

// Bytes typed so far into keys and pointer moves. waitMs: how long a lone
// Esc may wait for the rest of a sequence.
void Pump(int waitMs = 0) {
    TakeResize();
    for (;;) {
        if (gTerm.run.inCount < sizeof gTerm.run.in) {
            ssize_t n = read(gTerm.run.fd, gTerm.run.in + gTerm.run.inCount,
                             sizeof gTerm.run.in - gTerm.run.inCount);
            if (n > 0) {
                gTerm.run.inCount += size_t(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                Quit();
            }
        }
        if (gTerm.run.inCount == 0) return;
        PcTermEvent event;
        size_t used = PcTermParse(gTerm.run.in, gTerm.run.inCount, false, event);
        if (used == 0) {
            // The start of a sequence: its rest comes at once, or it was Esc.
            struct pollfd p = {gTerm.run.fd, POLLIN, 0};
            bool more = waitMs > 0 && poll(&p, 1, waitMs) > 0;
            if (more) continue;
            used = PcTermParse(gTerm.run.in, gTerm.run.inCount, true, event);
        }
        if (event.kind == PcTermEventKind::Key) PushKey(event);
        if (event.kind == PcTermEventKind::Mouse) {
            int x = 0, y = 0;
            PcTermCellToPlane(gTerm.run.area, event.column, event.row, x, y);
            PcMachine& machine = PcTheMachine();
            PcMouseMoveTo(machine.mouse, x, y);
            machine.mouse.buttons = event.buttons;
        }
        std::memmove(gTerm.run.in, gTerm.run.in + used, gTerm.run.inCount - used);
        gTerm.run.inCount -= used;
        if (gTerm.run.inCount == 0) return;
    }
}

void WriteStats() {
    const char* path = std::getenv("KINOVUE_TERM_STATS");
    if (path == nullptr || path[0] == '\0') return;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    double drawMs = gTerm.run.drawn ? double(gTerm.run.drawUnits) * 256000.0 / kPcTimerHz /
                                          double(gTerm.run.drawn)
                                    : 0.0;
    std::fprintf(file,
                 "mode %s\ncells %dx%d\npicture %dx%d\nwaits %lu\ndrawn %lu\ndropped %lu\n"
                 "late_waits %lu\nworst_late_units %u\ndraw_ms_mean %.2f\n",
                 gTerm.run.look == Look::Kitty    ? "kitty"
                 : gTerm.run.look == Look::Sixels ? "sixels"
                                                  : "symbols",
                 gTerm.run.columns, gTerm.run.rows, gTerm.run.area.columns, gTerm.run.area.rows,
                 gTerm.run.waits, gTerm.run.drawn, gTerm.run.dropped, gTerm.run.lateWaits,
                 gTerm.run.worstLate, drawMs);
    std::fclose(file);
}

void Shutdown() {
    if (gTerm.run.fd >= 0) {
        if (gTerm.run.active) {
            Drain(200);
            Queue(kMouseOff, sizeof kMouseOff - 1);
            if (gTerm.run.graphics) Queue(kLeaveScreen, sizeof kLeaveScreen - 1);
            Drain(500);
            TermReleaseStderr();
            int flags = fcntl(gTerm.run.fd, F_GETFL);
            if (flags >= 0) fcntl(gTerm.run.fd, F_SETFL, flags & ~O_NONBLOCK);
            PutSettingsBack(gTerm.run.fd);
        }
        // Also after a start that failed half-way: the exit handler must not
        // write to this number once it belongs to another file.
        gTerm.signals.restoreFd = -1;
        close(gTerm.run.fd);
    }
    RemoveHandlers();
    DropCanvas();
    if (gTerm.run.config != nullptr) chafa_canvas_config_unref(gTerm.run.config);
    if (gTerm.run.symbols != nullptr) chafa_symbol_map_unref(gTerm.run.symbols);
    if (gTerm.run.info != nullptr) chafa_term_info_unref(gTerm.run.info);
    gTerm.run = Term{};
}

bool Start() {
    gTerm.run = Term{};
    gTerm.run.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (gTerm.run.fd < 0 || !isatty(gTerm.run.fd) ||
        tcgetattr(gTerm.run.fd, &gTerm.signals.saved) != 0) {
        std::fprintf(stderr, "kinovue: no terminal to draw in\n");
        if (gTerm.run.fd >= 0) close(gTerm.run.fd);
        gTerm.run.fd = -1;
        return false;
    }
    ChafaTermDb* db = chafa_term_db_get_default();
    gchar** env = g_get_environ();
    ChafaTermInfo* detected = chafa_term_db_detect(db, env);
    g_strfreev(env);
    gTerm.run.look = ChooseLook(detected);
    // What the terminal's entry lacks (24-bit colour, say) comes from the
    // common sequences that almost every terminal of today takes.
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(detected, fallback);
    chafa_term_info_unref(fallback);
    gTerm.run.info = detected;

    // KINOVUE_TERM_THREADS: chafa's worker threads (default: chafa's choice).
    if (const char* threads = std::getenv("KINOVUE_TERM_THREADS"))
        if (std::atoi(threads) > 0) chafa_set_n_threads(std::atoi(threads));
    gTerm.run.config = chafa_canvas_config_new();
    chafa_canvas_config_set_canvas_mode(gTerm.run.config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(gTerm.run.config,
                                       gTerm.run.look == Look::Kitty    ? CHAFA_PIXEL_MODE_KITTY
                                       : gTerm.run.look == Look::Sixels ? CHAFA_PIXEL_MODE_SIXELS
                                                                        : CHAFA_PIXEL_MODE_SYMBOLS);
    gTerm.run.symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(gTerm.run.symbols,
                                 ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(gTerm.run.config, gTerm.run.symbols);
    // Frames come every few tens of milliseconds: a quick choice of symbols.
    chafa_canvas_config_set_work_factor(gTerm.run.config, 0.2f);
    chafa_canvas_config_set_preprocessing_enabled(gTerm.run.config, FALSE);

    gTerm.signals.restoreFd = gTerm.run.fd;
    InstallHandlers();
    if (!EnterRaw()) {
        std::fprintf(stderr, "kinovue: cannot set the terminal up\n");
        Shutdown();
        return false;
    }
    gTerm.run.active = true;
    int flags = fcntl(gTerm.run.fd, F_GETFL);
    fcntl(gTerm.run.fd, F_SETFL, flags | O_NONBLOCK);
    Queue(kMouseOn, sizeof kMouseOn - 1);
    Drain(200);
    Measure();
    PcRealClockStart(gTerm.run.clock);
    return true;
}

bool Stop() {
    WriteStats();
    Shutdown();
    return true;
}

// Someone at a terminal, with no script or capture asking for a test run.
bool Usable() {
    return isatty(0) && isatty(1) && !PcEnvironmentSet("KINOVUE_SCRIPT") &&
           !PcEnvironmentSet("KINOVUE_CAPTURE");
}

uint32_t ReadTimer() { return uint32_t(PcRealClockUnits(gTerm.run.clock)); }

void FrameWaitBegins() {
    gTerm.run.idlePolls = 0;
    Present();
    Pump();
}

// Sleeps on the terminal until the unit count reaches target: input is read
// and queued output sent meanwhile; the last moment is read off the clock.
uint32_t WaitUntil(uint64_t target) {
    constexpr uint64_t kSpinUnits = 6; // about 1.3 ms
    for (;;) {
        uint64_t now = PcRealClockUnits(gTerm.run.clock);
        if (PcStopSignalled()) return uint32_t(now);
        if (now + kSpinUnits >= target) break;
        int ms = int((target - kSpinUnits - now) * 256000 / kPcTimerHz);
        if (ms < 1) break;
        short events = POLLIN;
        if (gTerm.run.sent < gTerm.run.out.size()) events |= POLLOUT;
        struct pollfd p = {gTerm.run.fd, events, 0};
        int ready = poll(&p, 1, ms > 15 ? 15 : ms);
        if (ready > 0 && (p.revents & POLLOUT)) Flush();
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP))) Pump();
        // Caught up: the picture that was dropped is drawn now, in time.
        if (gTerm.run.stale && gTerm.run.sent >= gTerm.run.out.size() && gTerm.run.graphics) {
            uint64_t left = target - std::min(target, PcRealClockUnits(gTerm.run.clock));
            if (left >
                2 * kSpinUnits + gTerm.run.drawUnits / (gTerm.run.drawn ? gTerm.run.drawn : 1))
                Present();
        }
        TakeResize();
    }
    uint64_t now;
    while ((now = PcRealClockUnits(gTerm.run.clock)) < target) {
    }
    return uint32_t(now);
}

uint32_t WaitFrame(uint32_t deadline, bool begun) {
    gTerm.run.waits++;
    uint32_t now = ReadTimer();
    int32_t ahead = int32_t(deadline - now);
    if (ahead < 0) {
        gTerm.run.lateWaits++;
        if (uint32_t(-ahead) > gTerm.run.worstLate) gTerm.run.worstLate = uint32_t(-ahead);
    }
    if (!begun) {
        gTerm.run.idlePolls = 0;
        // A wait that begins past its time has no time for drawing.
        Present(ahead > 0);
        Pump();
    }
    gTerm.run.idlePolls = 0;
    now = ReadTimer();
    ahead = int32_t(deadline - now);
    if (ahead >= 0) now = WaitUntil(PcRealClockUnits(gTerm.run.clock) + uint64_t(ahead) + 1);
    // A frame whose picture never reached the terminal in its time.
    if (gTerm.run.stale && gTerm.run.graphics) gTerm.run.dropped++;
    return now;
}

void Delay(unsigned ms) {
    uint64_t start = PcRealClockUnits(gTerm.run.clock);
    gTerm.run.idlePolls = 0;
    Present();
    Pump();
    WaitUntil(start + PcUnitsOfMs(ms));
}

void ModeSet() {
    uint8_t mode = PcTheMachine().mode;
    ShowGraphics(PcModeShowsPicture(mode));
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
    if (gTerm.run.closed || !PcKeyEmpty(keys)) return true;
    if (++gTerm.run.idlePolls > kIdlePolls) {
        Present();
        struct pollfd p = {gTerm.run.fd, POLLIN, 0};
        poll(&p, 1, kIdleSleepMs);
        Pump(20);
    }
    return gTerm.run.closed || !PcKeyEmpty(keys);
}

uint8_t ReadKey() {
    PcKeyBuffer& keys = PcTheMachine().keys;
    Pump(20);
    while (PcKeyEmpty(keys) && !gTerm.run.closed && !PcStopSignalled()) {
        Present();
        struct pollfd p = {gTerm.run.fd, POLLIN, 0};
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
