// The core of the Windows stand-in: start and end, handles, classes, windows,
// the default procedure, the message queue and its loop, timers, menus.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <atomic>

#include "platform/dos/dos.h"
#include "platform/win/win_internal.h"

namespace {

WinCore core;
const WinDriver* qtDriver = nullptr;
int wakePipe[2] = {-1, -1};
std::atomic<long> tickOffset{0};

// Said once, so that a person who sees no window knows why.
void SayHeadless(LPCSTR programName) {
    fprintf(stderr, "%s: the qt driver cannot start here; running headless\n",
            programName ? programName : "program");
}

const WinDriver* ChooseDriver(LPCSTR programName) {
    const char* choice = getenv("KINO_WIN_DRIVER");
    std::string name = choice ? choice : "";
    if (name == "headless") return &kWinHeadlessDriver;
    if (name == "qt") return WinLoadDisplayPlugin() ? qtDriver : nullptr;
    if (!name.empty()) return nullptr;
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return &kWinHeadlessDriver;
    if (WinLoadDisplayPlugin() && qtDriver) return qtDriver;
    SayHeadless(programName);
    return &kWinHeadlessDriver;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    return base;
}

} // namespace

WinCore& WinTheCore() { return core; }

void WinRegisterQtDriver(const WinDriver* driver) { qtDriver = driver; }
const WinDriver* WinCurrentDriver() { return core.running ? core.driver : nullptr; }

std::string WinUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = char(toupper(static_cast<unsigned char>(c)));
    return out;
}

bool WinNameIs(LPCSTR a, const char* b) { return a && strcasecmp(a, b) == 0; }

WORD WinNewHandle(WinObjectKind kind) {
    // Handles are handed out in order, so that transcripts are the same each run.
    for (int tries = 0; tries < 0xFF00; ++tries) {
        WORD h = core.nextHandle++;
        if (core.nextHandle >= 0xFF00) core.nextHandle = 0x0100;
        if (h < 0x0100 || core.handles.count(h)) continue;
        core.handles[h] = kind;
        return h;
    }
    return 0;
}

void WinFreeHandle(WORD handle) { core.handles.erase(handle); }

WinWindow* WinFind(HWND hwnd) {
    auto it = core.windows.find(hwnd);
    return it == core.windows.end() ? nullptr : &it->second;
}

// ---- Start and end ---------------------------------------------------------------

HINSTANCE WinStartup(int argc, char** argv, LPCSTR programName) {
    if (core.running) return core.programInstance;
    const WinDriver* driver = ChooseDriver(programName);
    if (!driver) return 0;
    core = WinCore{};
    core.driver = driver;
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    WinHeadlessReset();
    if (!driver->start()) {
        if (driver != &kWinHeadlessDriver && !getenv("KINO_WIN_DRIVER")) {
            SayHeadless(programName);
            driver = &kWinHeadlessDriver;
            core.driver = driver;
            if (!driver->start()) return 0;
        } else {
            return 0;
        }
    }
    core.running = true;
    tickOffset = 0;
    if (const char* start = getenv("KINO_WIN_TICK_START")) {
        DWORD want = DWORD(strtoul(start, nullptr, 0));
        tickOffset = long(DWORD(want - driver->clock()));
    }
    WinRegisterSystemClasses();
    core.programName = programName ? programName : "PROGRAM";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        core.programHostPath = self;
    } else if (argc > 0 && argv && argv[0]) {
        core.programHostPath = argv[0];
    }
    HINSTANCE inst = WinNewHandle(WIN_OBJ_INSTANCE);
    WinInstance& rec = core.instances[inst];
    rec.name = WinUpper(programName ? programName : BaseName(core.programHostPath));
    rec.hostPath = core.programHostPath;
    rec.fileName = WinDosFormOf(core.programHostPath);
    rec.loads = 1;
    core.programInstance = inst;
    WinRemoteStart();
    WinStartJournal();
    if (driver->note) {
        std::string line = "start " + core.programName;
        for (int i = 1; i < argc; ++i)
            line += std::string(" ") + argv[i];
        driver->note(line.c_str());
    }
    if (driver == &kWinHeadlessDriver) WinHeadlessBegin();
    return inst;
}

void WinShutdown() {
    if (!core.running) return;
    WinStopJournal();
    // Windows first (their procedures may still use modules), then modules.
    while (!core.order.empty()) {
        HWND last = 0;
        for (HWND h : core.order)
            if (WinFind(h) && WinFind(h)->parent == 0) last = h;
        if (!last) last = core.order.back();
        if (!DestroyWindow(last))
            core.order.erase(std::find(core.order.begin(), core.order.end(), last));
    }
    WinFreeAllModules();
    WinResetHooks();
    WinRemoteStop();
    WinResetMisc();
    if (core.lockFd >= 0) close(core.lockFd);
    core.driver->stop();
    core = WinCore{};
}

int WinRunProgram(int argc, char** argv, LPCSTR programName, WINMAINPROC winMain) {
    HINSTANCE inst = WinStartup(argc, argv, programName);
    if (!inst) {
        fprintf(stderr, "%s: no window system driver can start here\n",
                programName ? programName : "program");
        return 1;
    }
    std::string cmdLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmdLine += ' ';
        cmdLine += argv[i];
    }
    HINSTANCE prev = WinPreviousInstance(programName);
    int result = winMain(inst, prev, cmdLine.data(), SW_SHOWNORMAL);
    WinShutdown();
    return result;
}

// ---- Wake-ups ----------------------------------------------------------------------

void WinWakeCore() {
    if (wakePipe[1] >= 0) {
        char c = 1;
        ssize_t r = write(wakePipe[1], &c, 1);
        (void)r;
    }
}
int WinWakeFd() { return wakePipe[0]; }
void WinWakeDrain() {
    char buf[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
    }
}
int WinWatchFds(int* fds, int max) { return WinRemoteFds(fds, max); }
void WinServiceFds() { WinRemoteService(); }

// ---- The clock ----------------------------------------------------------------------

DWORD GetTickCount() {
    if (!core.driver) return 0;
    return DWORD(core.driver->clock() + DWORD(tickOffset.load()));
}
DWORD GetCurrentTime() { return GetTickCount(); }

// Moves the tick count to `value` now (the headless script's `tick` line);
// running timers keep their distance to it.
void WinSetTickCount(DWORD value) {
    DWORD before = GetTickCount();
    tickOffset = long(DWORD(tickOffset.load() + (value - before)));
    for (WinTimer& t : core.timers)
        t.due += value - before;
}

int GetSystemMetrics(int index) {
    int w = 640, h = 480;
    if (core.driver) core.driver->screenSize(&w, &h);
    switch (index) {
        case SM_CXSCREEN:
            return w;
        case SM_CYSCREEN:
            return h;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        default:
            return 0;
    }
}

// ---- Classes ------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!core.running || !wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName)
        return 0;
    if (wc->cbWndExtra < 0 || wc->cbWndExtra > 1024) return 0;
    std::string key = WinUpper(wc->lpszClassName);
    if (core.classes.count(key)) return 0;
    WinClass& c = core.classes[key];
    c.name = wc->lpszClassName;
    c.wc = *wc;
    c.wc.lpszClassName = c.name.c_str();
    c.wc.lpszMenuName = nullptr;
    c.atom = core.nextClassAtom++;
    return c.atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    if (!className) return FALSE;
    std::string key = WinUpper(className);
    auto it = core.classes.find(key);
    if (it == core.classes.end() || it->second.system) return FALSE;
    for (auto& [h, w] : core.windows)
        if (WinUpper(w.className) == key) return FALSE;
    core.classes.erase(it);
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* wc) {
    if (!className || !wc) return FALSE;
    auto it = core.classes.find(WinUpper(className));
    if (it == core.classes.end()) return FALSE;
    *wc = it->second.wc;
    return TRUE;
}

void WinRegisterSystemClasses() {
    struct {
        const char* name;
        WNDPROC proc;
        int extra;
    } const table[] = {
        {"STATIC", WinStaticProc, 0},
        {"EDIT", WinEditProc, 0},
        {"BUTTON", WinButtonProc, 0},
        {"#32770", WinDialogWindowProc, 30},
    };
    for (const auto& t : table) {
        WNDCLASS wc;
        wc.lpfnWndProc = t.proc;
        wc.cbWndExtra = t.extra;
        wc.lpszClassName = t.name;
        RegisterClass(&wc);
        core.classes[WinUpper(t.name)].system = true;
    }
}

// ---- Windows ------------------------------------------------------------------------

void WinChanged(HWND hwnd, unsigned what) {
    WinWindow* w = WinFind(hwnd);
    if (w && w->created && core.driver && !w->remotePid) core.driver->windowChanged(hwnd, what);
}

HWND WinTopLevel(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = WinFind(hwnd);
    }
    return w ? hwnd : 0;
}

bool WinIsDescendant(HWND hwnd, HWND ancestor) {
    for (WinWindow* w = WinFind(hwnd); w; w = WinFind(w->parent)) {
        if (w->hwnd == ancestor) return true;
        if (!w->parent) break;
    }
    return false;
}

HWND WinCreate(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
               HWND parent, HMENU menu, HINSTANCE instance, void* param, HWND owner,
               WinKind forceKind) {
    if (!core.running || !className) return 0;
    auto cit = core.classes.find(WinUpper(className));
    if (cit == core.classes.end()) return 0;
    if ((style & WS_CHILD) && !WinFind(parent)) return 0;
    if (parent && !WinFind(parent)) return 0;
    HWND hwnd = WinNewHandle(WIN_OBJ_WINDOW);
    if (!hwnd) return 0;
    const WinClass& cls = cit->second;
    WinWindow& w = core.windows[hwnd];
    w.hwnd = hwnd;
    w.className = cls.name;
    w.proc = cls.wc.lpfnWndProc;
    w.instance = instance;
    w.style = style & ~WS_VISIBLE;
    if (style & WS_CHILD) {
        w.parent = parent;
        w.id = int16_t(menu);
    } else {
        w.owner = owner ? owner : parent;
    }
    w.x = x == CW_USEDEFAULT ? 0 : x;
    w.y = y == CW_USEDEFAULT ? 0 : y;
    w.width = width == CW_USEDEFAULT ? 320 : width;
    w.height = height == CW_USEDEFAULT ? 200 : height;
    w.extra.assign(size_t(cls.wc.cbWndExtra), 0);
    w.icon = cls.wc.hIcon;
    w.minimised = (style & WS_MINIMIZE) != 0;
    std::string key = WinUpper(cls.name);
    if (forceKind != WIN_KIND_WINDOW)
        w.kind = forceKind;
    else if (key == "STATIC")
        w.kind = WIN_KIND_STATIC;
    else if (key == "EDIT")
        w.kind = WIN_KIND_EDIT;
    else if (key == "BUTTON")
        w.kind = WIN_KIND_BUTTON;
    core.order.push_back(hwnd);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = w.width;
    cs.cy = w.height;
    cs.x = w.x;
    cs.y = w.y;
    cs.style = LONG(style);
    cs.lpszName = text;
    cs.lpszClass = className;
    if (!SendMessage(hwnd, WM_NCCREATE, 0, LPARAM(&cs))) {
        WinWindow* gone = WinFind(hwnd);
        if (gone) {
            core.order.erase(std::find(core.order.begin(), core.order.end(), hwnd));
            core.windows.erase(hwnd);
            WinFreeHandle(hwnd);
        }
        return 0;
    }
    if (!WinFind(hwnd)) return 0;
    WinFind(hwnd)->created = true;
    if (core.driver) core.driver->windowCreated(hwnd);
    if (SendMessage(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (!WinFind(hwnd)) return 0;
    if (!parent) WinRemotePublish();
    if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    return hwnd;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE hInstance, void* lpParam) {
    return WinCreate(className, windowName, style, x, y, width, height, parent, menu, hInstance,
                     lpParam, 0, WIN_KIND_WINDOW);
}

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance,
                    void* lpParam) {
    HWND h = CreateWindow(className, windowName, style, x, y, width, height, parent, menu,
                          hInstance, lpParam);
    if (WinWindow* w = WinFind(h)) w->exStyle = exStyle;
    return h;
}

BOOL DestroyWindow(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->destroying) return FALSE;
    if (w->remotePid) return FALSE;
    w->destroying = true;
    WinWindow* parent = WinFind(w->parent);
    if (w->visible && !(parent && parent->destroying)) ShowWindow(hwnd, SW_HIDE);
    // Windows it owns go first, as they would on Windows.
    std::vector<HWND> owned;
    for (HWND h : core.order)
        if (WinWindow* o = WinFind(h); o && o->owner == hwnd && !o->parent) owned.push_back(h);
    for (HWND h : owned) {
        // A message box is answered as closed; its own loop then takes it away.
        WinWindow* o = WinFind(h);
        if (!o) continue;
        if (o->kind == WIN_KIND_MESSAGEBOX)
            WinInputClose(h);
        else
            DestroyWindow(h);
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    for (HWND h : core.order)
        if (WinWindow* c = WinFind(h); c && c->parent == hwnd) children.push_back(h);
    for (HWND h : children)
        DestroyWindow(h);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    w = WinFind(hwnd);
    if (!w) return TRUE;
    bool topLevel = w->parent == 0;
    if (core.driver && w->created) core.driver->windowDestroyed(hwnd);
    core.timers.erase(std::remove_if(core.timers.begin(), core.timers.end(),
                                     [&](const WinTimer& t) { return t.hwnd == hwnd; }),
                      core.timers.end());
    core.queue.erase(std::remove_if(core.queue.begin(), core.queue.end(),
                                    [&](const MSG& m) { return m.hwnd == hwnd; }),
                     core.queue.end());
    if (w->systemMenu) {
        core.menus.erase(w->systemMenu);
        WinFreeHandle(w->systemMenu);
    }
    if (core.focus == hwnd) core.focus = 0;
    if (core.active == hwnd) core.active = 0;
    // A modal loop waiting on this window must see it gone.
    core.order.erase(std::find(core.order.begin(), core.order.end(), hwnd));
    core.windows.erase(hwnd);
    WinFreeHandle(hwnd);
    if (topLevel) WinRemotePublish();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return FALSE;
    if (w->remotePid) return WinRemoteAlive(*w) ? TRUE : FALSE;
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int nCmdShow) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->remotePid) return FALSE;
    bool wasVisible = w->visible;
    bool visible = nCmdShow != SW_HIDE;
    bool minimised = w->minimised;
    switch (nCmdShow) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            minimised = true;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWMAXIMIZED:
        case SW_SHOWNOACTIVATE:
            minimised = false;
            break;
        default:
            break;
    }
    if (visible != wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    w = WinFind(hwnd);
    if (!w) return wasVisible;
    if (visible != w->visible || minimised != w->minimised) {
        w->visible = visible;
        w->minimised = minimised;
        if (minimised)
            w->style |= WS_MINIMIZE;
        else
            w->style &= ~WS_MINIMIZE;
        if (visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        WinChanged(hwnd, WIN_CHANGE_SHOW);
    }
    if (visible && !w->parent && !minimised && nCmdShow != SW_SHOWNA &&
        nCmdShow != SW_SHOWNOACTIVATE)
        core.active = hwnd;
    return wasVisible;
}

void UpdateWindow(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (w && w->invalid) SendMessage(hwnd, WM_PAINT, 0, 0);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->remotePid) {
        if (w && w->remotePid) return FALSE; // another program's window: not ours to change
        return FALSE;
    }
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable && core.focus && WinIsDescendant(core.focus, hwnd)) core.focus = 0;
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    WinChanged(hwnd, WIN_CHANGE_ENABLE);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    return w && !(w->style & WS_DISABLED);
}
BOOL IsWindowVisible(HWND hwnd) {
    for (WinWindow* w = WinFind(hwnd); w; w = WinFind(w->parent)) {
        if (!w->visible) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}
BOOL IsIconic(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    return w && w->minimised;
}

void SetWindowText(HWND hwnd, LPCSTR text) {
    SendMessage(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : ""));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(std::min(maxCount, 0xFFFF)), LPARAM(buffer)));
}

int GetWindowTextLength(HWND hwnd) { return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->remotePid) return FALSE;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    WinChanged(hwnd, WIN_CHANGE_MOVE);
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(WORD(x), WORD(y)));
    SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(WORD(width), WORD(height)));
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->remotePid) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        w->width = cx;
        w->height = cy;
    }
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
        WinChanged(hwnd, WIN_CHANGE_MOVE);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

void GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return;
    *rect = RECT{};
    WinWindow* w = WinFind(hwnd);
    if (!w) return;
    int x = w->x, y = w->y;
    for (WinWindow* p = WinFind(w->parent); w->parent && p; p = WinFind(p->parent)) {
        x += p->x;
        y += p->y;
        if (!p->parent) break;
    }
    *rect = RECT{x, y, x + w->width, y + w->height};
}

void GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return;
    *rect = RECT{};
    if (WinWindow* w = WinFind(hwnd)) *rect = RECT{0, 0, w->width, w->height};
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    for (HWND h : core.order) {
        WinWindow* w = WinFind(h);
        if (!w || w->parent || w->remotePid || w->kind == WIN_KIND_MESSAGEBOX) continue;
        if (className && strcasecmp(w->className.c_str(), className) != 0) continue;
        if (windowName && strcasecmp(w->text.c_str(), windowName) != 0) continue;
        return h;
    }
    return WinRemoteFindWindow(className, windowName);
}

HWND GetParent(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    return w->parent ? w->parent : w->owner;
}
HWND GetDesktopWindow() { return 0; }

HWND SetFocus(HWND hwnd) {
    HWND old = core.focus;
    if (hwnd && !WinFind(hwnd)) return old;
    if (old == hwnd) return old;
    core.focus = hwnd;
    if (old) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
    if (hwnd) {
        SendMessage(hwnd, WM_SETFOCUS, old, 0);
        WinChanged(hwnd, WIN_CHANGE_FOCUS);
    }
    return old;
}
HWND GetFocus() { return core.focus; }
HWND GetActiveWindow() { return core.active; }

// ---- Window words ---------------------------------------------------------------

WORD GetWindowWord(HWND hwnd, int offset) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    switch (offset) {
        case GWW_HINSTANCE:
            return w->instance;
        case GWW_HWNDPARENT:
            return w->parent ? w->parent : w->owner;
        case GWW_ID:
            return WORD(w->id);
        default:
            break;
    }
    if (offset < 0 || size_t(offset) + 2 > w->extra.size()) return 0;
    return WORD(w->extra[size_t(offset)] | (w->extra[size_t(offset) + 1] << 8));
}

WORD SetWindowWord(HWND hwnd, int offset, WORD value) {
    WinWindow* w = WinFind(hwnd);
    if (!w || offset < 0 || size_t(offset) + 2 > w->extra.size()) return 0;
    WORD old = GetWindowWord(hwnd, offset);
    w->extra[size_t(offset)] = BYTE(value);
    w->extra[size_t(offset) + 1] = BYTE(value >> 8);
    return old;
}

LONG GetWindowLong(HWND hwnd, int offset) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    if (offset == GWL_STYLE) return LONG(w->style);
    if (offset == GWL_EXSTYLE) return LONG(w->exStyle);
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_MSGRESULT) return LONG(w->msgResult);
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_USER) return LONG(w->user);
    if (offset < 0 || size_t(offset) + 4 > w->extra.size()) return 0;
    DWORD v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | w->extra[size_t(offset + i)];
    return LONG(v);
}

LONG SetWindowLong(HWND hwnd, int offset, LONG value) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    LONG old = GetWindowLong(hwnd, offset);
    if (offset == GWL_STYLE) {
        w->style = DWORD(value);
        WinChanged(hwnd, WIN_CHANGE_STYLE);
        return old;
    }
    if (offset == GWL_EXSTYLE) {
        w->exStyle = DWORD(value);
        return old;
    }
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_MSGRESULT) {
        w->msgResult = value;
        return old;
    }
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_USER) {
        w->user = value;
        return old;
    }
    if (offset < 0 || size_t(offset) + 4 > w->extra.size()) return 0;
    for (int i = 0; i < 4; ++i)
        w->extra[size_t(offset + i)] = BYTE(DWORD(value) >> (8 * i));
    return old;
}

LPARAM GetWindowLongPtr(HWND hwnd, int offset) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    if (offset == GWL_WNDPROC) return LPARAM(w->proc);
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_USER) return w->user;
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_MSGRESULT) return w->msgResult;
    if (offset < 0 || size_t(offset) + sizeof(LPARAM) > w->extra.size())
        return GetWindowLong(hwnd, offset);
    LPARAM v;
    memcpy(&v, &w->extra[size_t(offset)], sizeof v);
    return v;
}

LPARAM SetWindowLongPtr(HWND hwnd, int offset, LPARAM value) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    LPARAM old = GetWindowLongPtr(hwnd, offset);
    if (offset == GWL_WNDPROC) {
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    }
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_USER) {
        w->user = value;
        return old;
    }
    if (w->kind == WIN_KIND_DIALOG && offset == DWL_MSGRESULT) {
        w->msgResult = value;
        return old;
    }
    if (offset < 0 || size_t(offset) + sizeof(LPARAM) > w->extra.size())
        return SetWindowLong(hwnd, offset, LONG(value));
    memcpy(&w->extra[size_t(offset)], &value, sizeof value);
    return old;
}

// ---- The default procedure ---------------------------------------------------------

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            w->text = cs && cs->lpszName ? cs->lpszName : "";
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    if (w->minimised && !SendMessage(hwnd, WM_QUERYOPEN, 0, 0)) {
                        // It stays minimised; let the driver show that again.
                        WinChanged(hwnd, WIN_CHANGE_SHOW);
                        return 0;
                    }
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_QUERYOPEN:
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_SETTEXT: {
            auto text = reinterpret_cast<LPCSTR>(lParam);
            w->text = text ? text : "";
            WinChanged(hwnd, WIN_CHANGE_TEXT);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<LPSTR>(lParam);
            if (!buf || wParam == 0) return 0;
            size_t n = std::min(w->text.size(), size_t(wParam) - 1);
            memcpy(buf, w->text.data(), n);
            buf[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---- Messages ----------------------------------------------------------------------

void WinPostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    core.queue.push_back(m);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!core.running) return FALSE;
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : std::vector<HWND>(core.order)) {
            WinWindow* w = WinFind(h);
            if (w && !w->parent && w->kind != WIN_KIND_MESSAGEBOX)
                PostMessage(h, msg, wParam, lParam);
        }
        return TRUE;
    }
    WinWindow* w = WinFind(hwnd);
    if (!w && hwnd != 0) return FALSE;
    if (w && w->remotePid) return WinRemotePost(*w, msg, wParam, lParam) ? TRUE : FALSE;
    if (core.queue.size() >= 4096) return FALSE;
    WinPostInternal(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!core.running) return 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : std::vector<HWND>(core.order)) {
            WinWindow* w = WinFind(h);
            if (w && !w->parent && !w->remotePid && w->kind != WIN_KIND_MESSAGEBOX)
                SendMessage(h, msg, wParam, lParam);
        }
        if (msg == WM_DDE_INITIATE) WinRemoteBroadcastSend(msg, wParam, lParam);
        return 0;
    }
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    if (w->remotePid) return WinRemoteSend(*w, msg, wParam, lParam);
    WNDPROC proc = w->proc;
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    core.quitPosted = true;
    core.quitCode = exitCode;
}

namespace {

bool Matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
    if (hwnd && m.hwnd != hwnd && !WinIsDescendant(m.hwnd, hwnd)) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Queues WM_TIMER for every timer that has fallen due (once per timer).
void QueueDueTimers() {
    DWORD now = GetTickCount();
    for (WinTimer& t : core.timers) {
        if (t.queued || int32_t(now - t.due) < 0) continue;
        t.queued = true;
        WinPostInternal(t.hwnd, WM_TIMER, t.id, LPARAM(t.proc));
    }
}

bool NextDeadline(DWORD* deadline) {
    bool any = false;
    DWORD now = GetTickCount();
    int32_t best = 0;
    for (const WinTimer& t : core.timers) {
        if (t.queued) continue;
        int32_t left = int32_t(t.due - now);
        if (!any || left < best) best = left;
        any = true;
    }
    if (any) *deadline = now + DWORD(std::max<int32_t>(best, 0));
    // The driver's clock is in its own units; hand it the driver's value.
    if (any && core.driver) *deadline = *deadline - DWORD(tickOffset.load());
    return any;
}

void Gather() {
    WinRemoteService();
    WinReapPrograms();
    QueueDueTimers();
}

} // namespace

bool WinTakeMessage(MSG* out, HWND hwnd, UINT first, UINT last, bool remove, bool wait, int why) {
    WinRemoteReady();
    for (;;) {
        Gather();
        // As on Windows: posted messages, then the quit, then paint, then timers.
        auto take = [&](std::deque<MSG>::iterator it) {
            MSG m = *it;
            if (remove) {
                core.queue.erase(it);
                if (m.message == WM_TIMER) {
                    for (WinTimer& t : core.timers)
                        if (t.hwnd == m.hwnd && t.id == m.wParam) {
                            t.queued = false;
                            t.due = GetTickCount() + t.elapse;
                        }
                }
            }
            *out = m;
            core.lastMessageTime = m.time;
        };
        for (auto it = core.queue.begin(); it != core.queue.end(); ++it) {
            if (it->message == WM_TIMER || !Matches(*it, hwnd, first, last)) continue;
            take(it);
            return true;
        }
        if (core.quitPosted) {
            MSG m;
            m.message = WM_QUIT;
            m.wParam = WPARAM(core.quitCode);
            m.time = GetTickCount();
            if (remove) core.quitPosted = false;
            *out = m;
            return true;
        }
        for (HWND h : core.order) {
            WinWindow* w = WinFind(h);
            if (!w || !w->invalid) continue;
            MSG m;
            m.hwnd = h;
            m.message = WM_PAINT;
            m.time = GetTickCount();
            if (!Matches(m, hwnd, first, last)) continue;
            *out = m;
            return true;
        }
        for (auto it = core.queue.begin(); it != core.queue.end(); ++it) {
            if (it->message != WM_TIMER || !Matches(*it, hwnd, first, last)) continue;
            take(it);
            return true;
        }
        DWORD deadline = 0;
        bool has = NextDeadline(&deadline);
        if (!wait) {
            // A look without waiting still lets the driver bring input in.
            core.driver->wait(true, core.driver->clock(), why | 0x100);
            Gather();
            bool any = false;
            for (const MSG& m : core.queue)
                any = any || Matches(m, hwnd, first, last);
            if (!any && !core.quitPosted) return false;
            continue;
        }
        core.driver->wait(has, deadline, why);
    }
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
    if (!msg || !core.running) return FALSE;
    if (hwnd && !WinFind(hwnd)) return -1;
    if (!WinTakeMessage(msg, hwnd, first, last, true, true, 0)) return FALSE;
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags) {
    if (!msg || !core.running) return FALSE;
    return WinTakeMessage(msg, hwnd, first, last, (flags & PM_REMOVE) != 0, false, 0) ? TRUE
                                                                                      : FALSE;
}

void WaitMessage() {
    if (!core.running) return;
    Gather();
    if (!core.queue.empty() || core.quitPosted) return;
    DWORD deadline = 0;
    bool has = NextDeadline(&deadline);
    core.driver->wait(has, deadline, 0);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->message == WM_PAINT) {
        WinWindow* w = WinFind(msg->hwnd);
        LRESULT r = SendMessage(msg->hwnd, WM_PAINT, 0, 0);
        if ((w = WinFind(msg->hwnd))) w->invalid = false;
        return r;
    }
    if (msg->message == WIN_MSG_WAKE) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() { return core.lastMessageTime; }

// ---- Timers -------------------------------------------------------------------------

void WinSetTimerLimit(int timers) { core.timerLimit = std::max(0, timers); }

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
    if (!core.running) return 0;
    bool ok = true;
    if (hwnd && !WinFind(hwnd)) ok = false;
    if (!hwnd && !proc) ok = false;
    if (!hwnd) id = core.nextTimerId++;
    WinTimer* existing = nullptr;
    for (WinTimer& t : core.timers)
        if (hwnd && t.hwnd == hwnd && t.id == id) existing = &t;
    if (ok && !existing && int(core.timers.size()) >= core.timerLimit) ok = false;
    if (core.driver->timerSet) core.driver->timerSet(hwnd, id, elapse, ok);
    if (!ok) return 0;
    if (elapse == 0) elapse = 1;
    WinTimer t;
    t.hwnd = hwnd;
    t.id = id;
    t.elapse = elapse;
    t.proc = proc;
    t.due = GetTickCount() + elapse;
    if (existing) {
        core.queue.erase(std::remove_if(core.queue.begin(), core.queue.end(),
                                        [&](const MSG& m) {
                                            return m.message == WM_TIMER && m.hwnd == hwnd &&
                                                   m.wParam == id;
                                        }),
                         core.queue.end());
        *existing = t;
    } else {
        core.timers.push_back(t);
    }
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT id) {
    auto it = std::find_if(core.timers.begin(), core.timers.end(),
                           [&](const WinTimer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == core.timers.end()) return FALSE;
    core.timers.erase(it);
    core.queue.erase(std::remove_if(core.queue.begin(), core.queue.end(),
                                    [&](const MSG& m) {
                                        return m.message == WM_TIMER && m.hwnd == hwnd &&
                                               m.wParam == id;
                                    }),
                     core.queue.end());
    if (core.driver->timerKilled) core.driver->timerKilled(hwnd, id);
    return TRUE;
}

// ---- System menus -------------------------------------------------------------------

namespace {

void DefaultSystemMenu(WinMenu& menu) {
    menu.items = {{SC_RESTORE, MF_STRING, "&Restore"},    {SC_MOVE, MF_STRING, "&Move"},
                  {SC_SIZE, MF_STRING, "&Size"},          {SC_MINIMIZE, MF_STRING, "Mi&nimize"},
                  {SC_MAXIMIZE, MF_STRING, "Ma&ximize"},  {0, MF_SEPARATOR, ""},
                  {SC_CLOSE, MF_STRING, "&Close\tAlt+F4"}};
}

} // namespace

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    WinWindow* w = WinFind(hwnd);
    if (!w || w->remotePid || !(w->style & WS_SYSMENU)) return 0;
    if (!w->systemMenu) {
        HMENU m = WinNewHandle(WIN_OBJ_MENU);
        if (!m) return 0;
        core.menus[m].owner = hwnd;
        DefaultSystemMenu(core.menus[m]);
        w->systemMenu = m;
    }
    if (revert) {
        DefaultSystemMenu(core.menus[w->systemMenu]);
        WinChanged(hwnd, WIN_CHANGE_MENU);
        return 0;
    }
    return w->systemMenu;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
    auto it = core.menus.find(menu);
    if (it == core.menus.end()) return FALSE;
    WinMenuItem item;
    item.flags = flags;
    if (!(flags & MF_SEPARATOR)) {
        item.id = id;
        item.text = text ? text : "";
    }
    it->second.items.push_back(item);
    return TRUE;
}

void DrawMenuBar(HWND hwnd) { WinChanged(hwnd, WIN_CHANGE_MENU); }

int GetMenuItemCount(HMENU menu) {
    auto it = core.menus.find(menu);
    return it == core.menus.end() ? -1 : int(it->second.items.size());
}

BOOL WinGetMenuItem(HMENU menu, int position, UINT* id, UINT* flags, LPSTR text, int maxCount) {
    auto it = core.menus.find(menu);
    if (it == core.menus.end() || position < 0 || position >= int(it->second.items.size()))
        return FALSE;
    const WinMenuItem& item = it->second.items[size_t(position)];
    if (id) *id = item.id;
    if (flags) *flags = item.flags;
    if (text && maxCount > 0) {
        size_t n = std::min(item.text.size(), size_t(maxCount - 1));
        memcpy(text, item.text.data(), n);
        text[n] = 0;
    }
    return TRUE;
}

// ---- Driver queries ------------------------------------------------------------------

bool WinGetWindowInfo(HWND hwnd, WinWindowInfo* info) {
    WinWindow* w = WinFind(hwnd);
    if (!w || !info) return false;
    *info = WinWindowInfo{};
    info->hwnd = hwnd;
    info->parent = w->parent;
    info->owner = w->owner;
    info->kind = w->kind;
    snprintf(info->className, sizeof info->className, "%s", w->className.c_str());
    snprintf(info->text, sizeof info->text, "%s", w->text.c_str());
    info->style = w->style;
    info->id = w->id;
    info->x = w->x;
    info->y = w->y;
    info->width = w->width;
    info->height = w->height;
    info->visible = w->visible;
    info->enabled = !(w->style & WS_DISABLED);
    info->minimised = w->minimised;
    info->modal = w->modal || w->kind == WIN_KIND_MESSAGEBOX;
    info->textLimit = w->textLimit;
    info->icon = w->icon;
    info->systemMenu = w->systemMenu;
    snprintf(info->fontName, sizeof info->fontName, "%s", w->fontName.c_str());
    info->fontSize = w->fontSize;
    return true;
}

int WinGetChildren(HWND parent, HWND* out, int max) {
    int count = 0;
    for (HWND h : core.order) {
        WinWindow* w = WinFind(h);
        if (!w || w->remotePid || w->parent != parent) continue;
        if (out && count < max) out[count] = h;
        ++count;
    }
    return count;
}

bool WinGetMessageBoxInfo(HWND box, WinMessageBoxInfo* info) {
    WinWindow* w = WinFind(box);
    if (!w || w->kind != WIN_KIND_MESSAGEBOX || !info) return false;
    *info = WinMessageBoxInfo{};
    info->owner = w->owner;
    snprintf(info->text, sizeof info->text, "%s", w->boxText.c_str());
    snprintf(info->caption, sizeof info->caption, "%s", w->text.c_str());
    info->type = w->boxType;
    return true;
}

// ---- Input from drivers --------------------------------------------------------------

namespace {

// A window a person cannot reach now: disabled itself or in a disabled top-level window.
bool Reachable(HWND hwnd) {
    for (WinWindow* w = WinFind(hwnd); w; w = WinFind(w->parent)) {
        if (w->style & WS_DISABLED) return false;
        if (!w->parent) break;
    }
    return WinFind(hwnd) != nullptr;
}

} // namespace

void WinInputText(HWND control, LPCSTR text) {
    WinWindow* w = WinFind(control);
    if (!w || !Reachable(control)) return;
    std::string t = text ? text : "";
    if (w->kind == WIN_KIND_EDIT) {
        if (w->style & ES_UPPERCASE) t = WinUpper(t);
        if (w->textLimit > 0 && int(t.size()) > w->textLimit) t.resize(size_t(w->textLimit));
    }
    if (t == w->text) return;
    w->text = t;
    WinChanged(control, WIN_CHANGE_TEXT);
    if (w->parent && w->kind == WIN_KIND_EDIT)
        PostMessage(w->parent, WM_COMMAND, WPARAM(w->id), MAKELPARAM(control, WORD(EN_CHANGE)));
}

void WinInputClick(HWND control) {
    if (!Reachable(control)) return;
    PostMessage(control, WIN_MSG_CLICK, 0, 0);
}

void WinInputKey(HWND hwnd, UINT virtualKey) {
    if (!WinFind(hwnd)) return;
    PostMessage(hwnd, WM_KEYDOWN, WPARAM(virtualKey), 1);
}

void WinInputMenu(HWND hwnd, UINT id) {
    if (WinFind(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, WPARAM(id), 0);
}

void WinInputClose(HWND hwnd) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return;
    if (w->kind == WIN_KIND_MESSAGEBOX) {
        UINT buttons = w->boxType & MB_TYPEMASK;
        int answer = buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL;
        WinInputAnswer(hwnd, answer);
        return;
    }
    PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WinInputRestore(HWND hwnd) {
    if (WinFind(hwnd)) PostMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

void WinInputAnswer(HWND box, int answer) {
    WinWindow* w = WinFind(box);
    if (!w || w->kind != WIN_KIND_MESSAGEBOX || w->answered) return;
    w->answered = true;
    w->answer = answer;
    WinPostInternal(box, WIN_MSG_WAKE, 0, 0);
}

void WinInputFocus(HWND hwnd) {
    if (WinFind(hwnd) && Reachable(hwnd)) core.focus = hwnd;
}

// ---- Screen saving held off ------------------------------------------------------------

namespace {
BOOL (*heldOffQuery)() = nullptr;
}
void WinSetHeldOffQuery(BOOL (*query)()) { heldOffQuery = query; }
BOOL WinHeadlessHeldOff();
BOOL WinScreenSaveHeldOff() {
    if (!core.running) return FALSE;
    if (core.driver == &kWinHeadlessDriver) return WinHeadlessHeldOff();
    return heldOffQuery ? heldOffQuery() : FALSE;
}
