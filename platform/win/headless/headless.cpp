// The headless driver: shows nothing, follows the script in KINO_WIN_SCRIPT on
// a virtual clock and writes what would be shown to KINO_WIN_TRANSCRIPT.
// Without a script its clock stands still (KINO_WIN_CLOCK=real: the real
// clock) and it waits for real for messages of other programs; WinExec
// starts window-system programs so, on the real clock (a DDE server).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/win/win_internal.h"

void WinSetTickCount(DWORD value);

namespace {

struct Line {
    int number = 0;
    std::string verb;
    std::string rest;
};

struct HeadlessState {
    bool scripted = false;
    bool realClock = false; // without a script: KINO_WIN_CLOCK=real
    std::vector<Line> script;
    size_t next = 0;
    bool waitActive = false;
    DWORD waitTarget = 0;
    DWORD clock = 0; // virtual milliseconds
    FILE* transcript = nullptr;
    bool held = false;
    int screenW = 640, screenH = 480;
    int endStep = 0;
    long idleRounds = 0;
    HWND lastClosed = 0;
    std::vector<HWND> readyDialogs;
};

HeadlessState hs;

DWORD RealMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else
            out += c;
    }
    return out + "\"";
}

std::string Handle(HWND h) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%04X", unsigned(h));
    return buf;
}

void Log(const std::string& line) {
    if (!hs.transcript) return;
    fprintf(hs.transcript, "@%u %s\n", unsigned(GetTickCount()), line.c_str());
    fflush(hs.transcript);
}

bool IsReadyControl(HWND h) {
    WinWindow* w = WinFind(h);
    if (!w) return false;
    if (w->kind == WIN_KIND_DIALOG)
        return std::find(hs.readyDialogs.begin(), hs.readyDialogs.end(), h) !=
               hs.readyDialogs.end();
    if (w->parent) {
        WinWindow* p = WinFind(w->parent);
        if (p && p->kind == WIN_KIND_DIALOG) return IsReadyControl(w->parent);
    }
    return true;
}

std::string Geometry(const WinWindow& w) {
    char buf[64];
    snprintf(buf, sizeof buf, "at %d,%d size %dx%d", w.x, w.y, w.width, w.height);
    return buf;
}

std::string ButtonsName(UINT type) {
    static const char* const names[] = {"ok",          "okcancel", "abortretryignore",
                                        "yesnocancel", "yesno",    "retrycancel"};
    UINT b = type & MB_TYPEMASK;
    return b <= 5 ? names[b] : "?";
}

std::string IconName(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return "stop";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONEXCLAMATION:
            return "exclamation";
        case MB_ICONASTERISK:
            return "information";
        default:
            return "none";
    }
}

std::string AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return "ok";
        case IDCANCEL:
            return "cancel";
        case IDABORT:
            return "abort";
        case IDRETRY:
            return "retry";
        case IDIGNORE:
            return "ignore";
        case IDYES:
            return "yes";
        case IDNO:
            return "no";
        default:
            return std::to_string(answer);
    }
}

bool ButtonAllowed(UINT type, int answer) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return answer == IDOK;
        case MB_OKCANCEL:
            return answer == IDOK || answer == IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
        case MB_YESNOCANCEL:
            return answer == IDYES || answer == IDNO || answer == IDCANCEL;
        case MB_YESNO:
            return answer == IDYES || answer == IDNO;
        case MB_RETRYCANCEL:
            return answer == IDRETRY || answer == IDCANCEL;
        default:
            return false;
    }
}

void LoadScript(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "KINO_WIN_SCRIPT: cannot read %s\n", path);
        hs.scripted = true; // an empty script: the program is closed at once
        return;
    }
    hs.scripted = true;
    char buf[1024];
    int number = 0;
    while (fgets(buf, sizeof buf, f)) {
        ++number;
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        Line l;
        l.number = number;
        size_t sp = line.find_first_of(" \t");
        l.verb = line.substr(0, sp);
        if (sp != std::string::npos) {
            l.rest = line.substr(sp + 1);
        }
        hs.script.push_back(l);
    }
    fclose(f);
}

bool Immediate(const Line& l) {
    return l.verb == "tick" || l.verb == "timers" || l.verb == "held" || l.verb == "globalfail" ||
           l.verb == "screen";
}

void RunImmediate(const Line& l) {
    Log("> " + l.verb + (l.rest.empty() ? "" : " " + l.rest));
    if (l.verb == "tick")
        WinSetTickCount(DWORD(strtoul(l.rest.c_str(), nullptr, 0)));
    else if (l.verb == "timers")
        WinSetTimerLimit(atoi(l.rest.c_str()));
    else if (l.verb == "held")
        hs.held = l.rest.compare(0, 2, "on") == 0;
    else if (l.verb == "globalfail")
        WinGlobalFailAfter(atol(l.rest.c_str()));
    else if (l.verb == "screen")
        sscanf(l.rest.c_str(), "%d %d", &hs.screenW, &hs.screenH);
}

void RunImmediates() {
    while (hs.next < hs.script.size() && Immediate(hs.script[hs.next]))
        RunImmediate(hs.script[hs.next++]);
}

// Real waiting on the wake-up pipe and the descriptors of other programs.
void RealPoll(int timeoutMs) {
    pollfd fds[17];
    int n = 0;
    fds[n++] = pollfd{WinWakeFd(), POLLIN, 0};
    int extra[16];
    int count = std::min(WinWatchFds(extra, 16), 16);
    for (int i = 0; i < count; ++i)
        fds[n++] = pollfd{extra[i], POLLIN, 0};
    poll(fds, nfds_t(n), timeoutMs);
    WinWakeDrain();
    WinServiceFds();
}

HWND KeyTarget() {
    HWND dlg = WinTopmostDialog();
    HWND focus = GetFocus();
    if (dlg && focus && WinIsDescendant(focus, dlg)) return focus;
    if (dlg) return dlg;
    return focus ? focus : WinMainWindow();
}

void Action(const Line& l) {
    Log("> " + l.verb + (l.rest.empty() ? "" : " " + l.rest));
    const std::string& v = l.verb;
    if (v == "wait") {
        char* end = nullptr;
        long long ms = strtoll(l.rest.c_str(), &end, 10);
        if (end == l.rest.c_str() || ms < 0 || ms > 0xFFFFFFFFll) {
            Log("! bad line " + std::to_string(l.number));
            return;
        }
        hs.waitActive = true;
        hs.waitTarget = hs.clock + DWORD(ms);
        return;
    }
    if (v == "input") {
        if (l.rest == "mouse")
            WinJournalEvent(WM_MOUSEMOVE, 10, 10);
        else
            WinJournalEvent(WM_KEYDOWN, 0x20, 0x39);
        return;
    }
    if (v == "menu") {
        HWND main = WinMainWindow();
        if (!main)
            Log("! no main window");
        else
            WinInputMenu(main, UINT(strtoul(l.rest.c_str(), nullptr, 0)));
        return;
    }
    if (v == "type" || v == "click") {
        HWND dlg = WinTopmostDialog();
        char* end = nullptr;
        long id = strtol(l.rest.c_str(), &end, 0);
        std::string text = end && *end == ' ' ? std::string(end + 1) : std::string();
        HWND c = dlg ? GetDlgItem(dlg, int(id)) : 0;
        if (!c) {
            Log("! no control " + std::to_string(id));
            return;
        }
        if (!IsWindowEnabled(c) || !IsWindowEnabled(dlg)) Log("! control disabled");
        if (v == "type")
            WinInputText(c, text.c_str());
        else
            WinInputClick(c);
        return;
    }
    if (v == "key") {
        UINT vk = l.rest == "enter" ? VK_RETURN
                  : l.rest == "esc" ? VK_ESCAPE
                  : l.rest == "tab" ? VK_TAB
                                    : UINT(strtoul(l.rest.c_str(), nullptr, 0));
        if (HWND t = KeyTarget()) WinInputKey(t, vk);
        return;
    }
    if (v == "answer") {
        HWND box = WinOpenMessageBox();
        if (!box) {
            Log("! no message box");
            return;
        }
        static const struct {
            const char* name;
            int id;
        } names[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},      {"no", IDNO},
                     {"retry", IDRETRY}, {"abort", IDABORT},   {"ignore", IDIGNORE}};
        int id = 0;
        for (const auto& n : names)
            if (l.rest == n.name) id = n.id;
        WinWindow* w = WinFind(box);
        if (!id || !ButtonAllowed(w->boxType, id)) {
            Log("! not a button of the box");
            return;
        }
        WinInputAnswer(box, id);
        return;
    }
    if (v == "close") {
        HWND box = WinOpenMessageBox();
        HWND target = box ? box : WinTopmostDialog();
        if (!target) target = WinMainWindow();
        if (target)
            WinInputClose(target);
        else
            Log("! nothing to close");
        return;
    }
    if (v == "restore") {
        if (HWND main = WinMainWindow()) WinInputRestore(main);
        return;
    }
    if (v == "sleep") {
        DWORD until = RealMs() + DWORD(strtoul(l.rest.c_str(), nullptr, 0));
        while (int32_t(until - RealMs()) > 0)
            RealPoll(int(until - RealMs()));
        return;
    }
    if (v == "waitexit") {
        DWORD until = RealMs() + 10000;
        while (WinStartedProcessIds(nullptr, 0) > 0 && int32_t(until - RealMs()) > 0)
            RealPoll(10);
        return;
    }
    if (v == "kill") {
        int pids[64];
        int n = std::min(WinStartedProcessIds(pids, 64), 64);
        if (n > 0)
            kill(pids[n - 1], SIGKILL);
        else
            Log("! no program running");
        if (n > 0) {
            DWORD until = RealMs() + 5000;
            while (WinStartedProcessIds(nullptr, 0) >= n && int32_t(until - RealMs()) > 0)
                RealPoll(5);
        }
        return;
    }
    Log("! unknown line " + std::to_string(l.number));
}

// Whether a line finds what it acts on: the control of the topmost dialog,
// the open message box.
bool ActsNow(const Line& l) {
    if (l.verb == "type" || l.verb == "click") {
        HWND dlg = WinTopmostDialog();
        return dlg && GetDlgItem(dlg, int(strtol(l.rest.c_str(), nullptr, 0)));
    }
    if (l.verb == "answer") return WinOpenMessageBox() != 0;
    return true;
}

// The script is used up: close what is open, one step at each wait.
void EndStep(bool hasDeadline, DWORD deadline, bool peek) {
    ++hs.idleRounds;
    // A program that keeps a box or dialog open against every close is left
    // to its timers after a while, and in the end told to quit.
    if (hs.idleRounds <= 1000) {
        HWND target = WinOpenMessageBox();
        const char* what = "the message box";
        if (!target) {
            HWND dlg = WinTopmostDialog();
            WinWindow* d = WinFind(dlg);
            if (d && d->modal) {
                target = dlg;
                what = "the dialog";
            }
        }
        if (!target && hs.endStep == 0) {
            hs.endStep = 1;
            target = WinMainWindow();
            what = "the main window";
        }
        if (target) {
            if (target != hs.lastClosed) Log(std::string("end: closing ") + what);
            hs.lastClosed = target;
            WinInputClose(target);
            return;
        }
    }
    if (WinRemoteBusy()) {
        RealPoll(100);
        return;
    }
    if (hs.idleRounds == 100000) {
        Log("end stuck");
        PostQuitMessage(0);
    } else if (hs.idleRounds > 101000) {
        Log("end gave up");
        if (hs.transcript) fclose(hs.transcript);
        _exit(3);
    }
    if (hasDeadline && int32_t(deadline - hs.clock) > 0)
        hs.clock = deadline;
    else if (peek || !hasDeadline)
        hs.clock += 1;
}

// ---- The driver operations --------------------------------------------------------

bool Start() {
    hs.clock = 0;
    if (const char* t = getenv("KINO_WIN_TRANSCRIPT"); t && *t) {
        hs.transcript = fopen(t, "w");
        if (!hs.transcript) fprintf(stderr, "KINO_WIN_TRANSCRIPT: cannot write %s\n", t);
    }
    if (const char* s = getenv("KINO_WIN_SCRIPT"); s && *s) LoadScript(s);
    const char* clock = getenv("KINO_WIN_CLOCK");
    hs.realClock = !hs.scripted && clock && strcmp(clock, "real") == 0;
    return true;
}

void Stop() {
    Log("stop");
    if (hs.transcript) fclose(hs.transcript);
    hs = HeadlessState{};
}

DWORD Clock() { return hs.realClock ? RealMs() : hs.clock; }

void Wait(bool hasDeadline, DWORD deadline, int why) {
    bool peek = (why & 0x100) != 0;
    if (!hs.scripted) {
        if (peek) {
            RealPoll(0);
            return;
        }
        int timeout = 1000; // programs WinExec started are looked at once a second
        if (hasDeadline && hs.realClock)
            timeout = std::clamp(int(int32_t(deadline - RealMs())), 0, 1000);
        RealPoll(timeout);
        return;
    }
    RealPoll(0);
    if (WinRemoteBusy()) {
        // An answer from another program is due: give it real time to come.
        DWORD until = RealMs() + 5000;
        while (WinRemoteBusy() && int32_t(until - RealMs()) > 0)
            RealPoll(20);
        return;
    }
    if (hs.waitActive) {
        if (hasDeadline && int32_t(deadline - hs.waitTarget) < 0) {
            if (int32_t(deadline - hs.clock) > 0) hs.clock = deadline;
            return;
        }
        hs.clock = hs.waitTarget;
        hs.waitActive = false;
        return;
    }
    RunImmediates();
    if (hs.next < hs.script.size()) {
        // A look at the queue (a program pumping its messages between steps)
        // carries out only a line that can act now, so that a line meant for
        // a dialog still to come waits for it.
        if (peek && !ActsNow(hs.script[hs.next])) return;
        Action(hs.script[hs.next++]);
        RunImmediates();
        return;
    }
    EndStep(hasDeadline, deadline, peek);
}

void ScreenSize(int* w, int* h) {
    *w = hs.screenW;
    *h = hs.screenH;
}

void BaseUnits(const char* fontName, int, int* bx, int* by) {
    if (fontName && *fontName) {
        *bx = 6;
        *by = 13;
    } else {
        *bx = 8;
        *by = 16;
    }
}

void ListControls(HWND dlg) {
    HWND kids[256];
    int n = std::min(WinGetChildren(dlg, kids, 256), 256);
    for (int i = 0; i < n; ++i) {
        WinWindow* c = WinFind(kids[i]);
        if (!c) continue;
        std::string line = "  control " + std::to_string(c->id) + " " + c->className + " " +
                           Quote(c->text) + " " + Geometry(*c) +
                           ((c->style & WS_DISABLED) ? " disabled" : " enabled");
        if (c->kind == WIN_KIND_BUTTON && (c->style & 0x0F) == BS_DEFPUSHBUTTON) line += " default";
        if (c->kind == WIN_KIND_STATIC && (c->style & 0x0F) == SS_ICON)
            line += c->icon ? " icon" : " no-icon";
        if (c->kind == WIN_KIND_STATIC && (c->style & 0x0F) == SS_CENTER) line += " centred";
        if (c->kind == WIN_KIND_EDIT) {
            if (c->style & WS_BORDER) line += " border";
            if (c->style & ES_UPPERCASE) line += " uppercase";
            if (c->textLimit) line += " limit " + std::to_string(c->textLimit);
        }
        Log(line);
    }
}

void WindowCreated(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->kind == WIN_KIND_DIALOG) return;
    if (w->parent) {
        WinWindow* p = WinFind(w->parent);
        if (p && p->kind == WIN_KIND_DIALOG && !IsReadyControl(w->parent)) return;
    }
    std::string line = "window " + Handle(hwnd) + " class " + Quote(w->className) + " text " +
                       Quote(w->text) + " " + Geometry(*w);
    if (w->parent) line += " parent " + Handle(w->parent);
    if (w->owner) line += " owner " + Handle(w->owner);
    Log(line);
}

void WindowDestroyed(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (w && w->parent && !IsReadyControl(w->parent)) return;
    if (w && w->parent) {
        WinWindow* p = WinFind(w->parent);
        if (p && p->destroying) return; // the parent's line says it
    }
    Log("destroy " + Handle(hwnd));
    hs.readyDialogs.erase(std::remove(hs.readyDialogs.begin(), hs.readyDialogs.end(), hwnd),
                          hs.readyDialogs.end());
}

void WindowChanged(HWND hwnd, unsigned what) {
    WinWindow* w = WinFind(hwnd);
    if (!w || !IsReadyControl(hwnd)) return;
    if (what & WIN_CHANGE_SHOW)
        Log("show " + Handle(hwnd) + " " +
            (!w->visible    ? "hidden"
             : w->minimised ? "minimised"
                            : "shown"));
    if (what & WIN_CHANGE_TEXT) Log("text " + Handle(hwnd) + " " + Quote(w->text));
    if (what & WIN_CHANGE_ENABLE)
        Log("enable " + Handle(hwnd) + ((w->style & WS_DISABLED) ? " off" : " on"));
    if (what & WIN_CHANGE_MOVE) Log("move " + Handle(hwnd) + " " + Geometry(*w));
    if (what & WIN_CHANGE_LIMIT) Log("limit " + Handle(hwnd) + " " + std::to_string(w->textLimit));
    if (what & WIN_CHANGE_MENU) {
        if (!w->systemMenu) return;
        int n = GetMenuItemCount(w->systemMenu);
        Log("menu " + Handle(hwnd));
        for (int i = 0; i < n; ++i) {
            UINT id = 0, flags = 0;
            char text[256];
            WinGetMenuItem(w->systemMenu, i, &id, &flags, text, sizeof text);
            if (flags & MF_SEPARATOR)
                Log("  separator");
            else
                Log("  item " + std::to_string(id) + " " + Quote(text) +
                    ((flags & (MF_GRAYED | MF_DISABLED)) ? " disabled" : ""));
        }
    }
}

void DialogReady(HWND dlg) {
    WinWindow* d = WinFind(dlg);
    if (!d) return;
    hs.readyDialogs.push_back(dlg);
    std::string line = "dialog " + Handle(dlg) + " " + Quote(d->text) + " " + Geometry(*d) +
                       (d->modal ? " modal" : " modeless") + (d->visible ? "" : " hidden");
    if (d->owner) line += " owner " + Handle(d->owner);
    Log(line);
    ListControls(dlg);
}

void DialogEnded(HWND dlg, int result) {
    Log("dialog-end " + Handle(dlg) + " " + std::to_string(int16_t(result)));
}

void MessageBoxShown(HWND box) {
    WinWindow* w = WinFind(box);
    if (!w) return;
    std::string line = "messagebox " + Quote(w->boxText) + " caption " + Quote(w->text) +
                       " buttons " + ButtonsName(w->boxType) + " icon " + IconName(w->boxType);
    if (w->owner) line += " owner " + Handle(w->owner);
    Log(line);
}

void MessageBoxGone(HWND, int answer) { Log("answer " + AnswerName(answer)); }

void Beep(UINT type) { Log("beep " + std::to_string(type)); }

void Cursor(HCURSOR cursor) {
    auto& cursors = WinTheCore().cursors;
    auto it = cursors.find(cursor);
    int id = it == cursors.end() ? 0 : it->second;
    Log(std::string("cursor ") + (id == 32514   ? "wait"
                                  : id == 32512 ? "arrow"
                                  : cursor      ? "other"
                                                : "none"));
}

void TimerSet(HWND hwnd, UINT id, UINT elapse, bool ok) {
    if (ok)
        Log("timer " + Handle(hwnd) + " " + std::to_string(id) + " " + std::to_string(elapse));
    else
        Log("timer " + Handle(hwnd) + " " + std::to_string(id) + " failed");
}

void TimerKilled(HWND hwnd, UINT id) {
    Log("timer-kill " + Handle(hwnd) + " " + std::to_string(id));
}

void ProgramStarted(LPCSTR cmdLine, LPCSTR, UINT result) {
    Log("exec " + Quote(cmdLine) + " -> " + std::to_string(result));
}

void Note(LPCSTR line) { Log(line); }

} // namespace

void WinHeadlessReset() { hs = HeadlessState{}; }
void WinHeadlessBegin() { RunImmediates(); }
bool WinHeadlessScripted() { return hs.scripted; }
BOOL WinHeadlessHeldOff() { return hs.held ? TRUE : FALSE; }

const WinDriver kWinHeadlessDriver = {
    .name = "headless",
    .start = Start,
    .stop = Stop,
    .clock = Clock,
    .wait = Wait,
    .screenSize = ScreenSize,
    .dialogBaseUnits = BaseUnits,
    .windowCreated = WindowCreated,
    .windowDestroyed = WindowDestroyed,
    .windowChanged = WindowChanged,
    .dialogReady = DialogReady,
    .dialogEnded = DialogEnded,
    .messageBoxShown = MessageBoxShown,
    .messageBoxGone = MessageBoxGone,
    .beep = Beep,
    .cursor = Cursor,
    .timerSet = TimerSet,
    .timerKilled = TimerKilled,
    .programStarted = ProgramStarted,
    .note = Note,
};
