// The contract between the core of the Windows stand-in and its drivers.
//
// The core owns every window, the message queue and its loop. A driver is a
// small table of operations: it shows what the core asks it to show, tells
// the core what a person did (through the WinInput* calls below, which only
// queue messages or store text, never call window procedures), and waits
// until something happens or a time has come. Drivers are chosen by
// KINO_WIN_DRIVER=qt|headless; without it qt when DISPLAY or WAYLAND_DISPLAY
// is set and the display plugin loads and starts, else headless.
//
// All operations are called on the program's thread. Only WinJournalEvent
// (journal.h) and WinWakeCore may be called from other threads.
#pragma once

#include "platform/win/journal.h"
#include "platform/win/win.h"

// What changed about a window (WinDriver::windowChanged).
enum WinChange : unsigned {
    WIN_CHANGE_SHOW = 1u << 0,   // visible / minimised / restored
    WIN_CHANGE_MOVE = 1u << 1,   // position or size
    WIN_CHANGE_TEXT = 1u << 2,   // caption or control text
    WIN_CHANGE_ENABLE = 1u << 3, // enabled state
    WIN_CHANGE_STYLE = 1u << 4,  // style bits (BS_DEFPUSHBUTTON moved, ...)
    WIN_CHANGE_PAINT = 1u << 5,  // a new list of drawing operations (WinPaintOps)
    WIN_CHANGE_MENU = 1u << 6,   // the system menu's items (DrawMenuBar)
    WIN_CHANGE_FOCUS = 1u << 7,  // the window got the focus
    WIN_CHANGE_LIMIT = 1u << 8,  // an edit field's length limit
    WIN_CHANGE_ICON = 1u << 9,   // a static icon's picture
};

// What kind of thing a window is, for drivers that build widgets.
enum WinKind {
    WIN_KIND_WINDOW = 0, // a window of a registered class (top-level or child)
    WIN_KIND_DIALOG,     // a dialog made from a template
    WIN_KIND_STATIC,     // "STATIC": text (SS_LEFT/SS_CENTER/SS_RIGHT) or SS_ICON
    WIN_KIND_EDIT,       // "EDIT"
    WIN_KIND_BUTTON,     // "BUTTON"
    WIN_KIND_MESSAGEBOX, // a message box (see WinMessageBoxInfo)
};

// A snapshot of one window for a driver. Pixel positions: top-level windows
// on the screen, children in their parent's client area.
struct WinWindowInfo {
    HWND hwnd = 0;
    HWND parent = 0; // 0 for top-level windows
    HWND owner = 0;  // the owner of a dialog or message box
    WinKind kind = WIN_KIND_WINDOW;
    char className[64] = {};
    char text[256] = {}; // caption or control text (cut at 255 characters)
    DWORD style = 0;
    int id = 0; // of a child (16 bits as int)
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool enabled = true;
    bool minimised = false;
    bool modal = false;     // a modal dialog or a message box
    int textLimit = 0;      // edit fields: 0 = none
    HICON icon = 0;         // the class icon, or a static's picture
    HMENU systemMenu = 0;   // 0 until GetSystemMenu made one
    char fontName[32] = {}; // dialogs with DS_SETFONT ("Helv"); empty: the system font
    int fontSize = 0;
};

// Fills info; false for no window.
bool WinGetWindowInfo(HWND hwnd, WinWindowInfo* info);
// The children of a window (or the top-level windows for parent 0), in
// creation order; answers how many there are (writes at most max).
int WinGetChildren(HWND parent, HWND* out, int max);

// A message box being shown.
struct WinMessageBoxInfo {
    HWND owner = 0;
    char text[1024] = {};
    char caption[256] = {};
    UINT type = 0; // MB_* buttons, icon, modality
};
bool WinGetMessageBoxInfo(HWND box, WinMessageBoxInfo* info);

// Drawing operations of a window's last paint (WIN_CHANGE_PAINT).
enum WinPaintOpKind { WIN_PAINT_FILL, WIN_PAINT_FRAME, WIN_PAINT_TEXT };
struct WinPaintOp {
    WinPaintOpKind kind = WIN_PAINT_FILL;
    RECT rect;
    COLORREF color = 0; // fill/frame colour, or the text colour
    COLORREF background = 0;
    bool opaque = true; // text: fill the background
    UINT format = 0;    // text: DT_*
    char text[256] = {};
};
// The operations; count 0 when none. Valid until the window paints again.
const WinPaintOp* WinGetPaintOps(HWND hwnd, int* count);

// ---- What a person did: drivers call these ---------------------------------------

// A control's text changed by typing: the core stores it (an edit field
// applies ES_UPPERCASE and its limit) and queues WM_COMMAND EN_CHANGE.
void WinInputText(HWND control, LPCSTR text);
// A button (or any control) was clicked: queues WM_COMMAND BN_CLICKED to its
// parent when it is enabled and its dialog is not disabled by a modal child.
void WinInputClick(HWND control);
// A key in a window: Enter and Esc (VK_RETURN, VK_ESCAPE) follow the dialog
// keyboard rules of modal dialogs; others are queued as WM_KEYDOWN.
void WinInputKey(HWND hwnd, UINT virtualKey);
// An item of the window's system menu was chosen: queues WM_SYSCOMMAND id.
void WinInputMenu(HWND hwnd, UINT id);
// The close button of a window (or Alt+F4): queues WM_SYSCOMMAND SC_CLOSE
// (a dialog's close is WM_COMMAND IDCANCEL).
void WinInputClose(HWND hwnd);
// A person asks to open a minimised window (tray activation, taskbar):
// queues WM_SYSCOMMAND SC_RESTORE, which the default procedure carries out
// only when WM_QUERYOPEN answers non-zero; otherwise the driver is told to
// show it minimised again (WIN_CHANGE_SHOW).
void WinInputRestore(HWND hwnd);
// The answer (IDOK, IDYES ...) to a message box shown by messageBoxShown.
void WinInputAnswer(HWND box, int answer);
// The focus moved to a control by a person.
void WinInputFocus(HWND hwnd);

// ---- The driver table ----------------------------------------------------------

struct WinDriver {
    const char* name;
    // Starts showing; false when it cannot run here (no display ...).
    bool (*start)();
    void (*stop)();
    // The tick count: milliseconds, any start (the core adds its start value).
    DWORD (*clock)();
    // Waits until input arrived, WinWakeCore was called, or the clock reaches
    // `deadline` (when hasDeadline); answers at once when input is pending.
    // `why` tells a script-driven driver what the program waits for:
    // 0 a message loop, 1 a modal dialog's loop, 2 a message box; with 0x100
    // added it is only a look (PeekMessage): bring pending input in and
    // answer at once (the deadline is then the clock's present value).
    void (*wait)(bool hasDeadline, DWORD deadline, int why);
    void (*screenSize)(int* width, int* height);
    // Base units of a dialog font (name null: the system font), in pixels.
    void (*dialogBaseUnits)(const char* fontName, int pointSize, int* baseX, int* baseY);

    // Windows, dialogs and controls (controls are children). Created: the
    // window exists with its first state (still hidden unless visible).
    void (*windowCreated)(HWND hwnd);
    void (*windowDestroyed)(HWND hwnd);
    void (*windowChanged)(HWND hwnd, unsigned what); // WinChange bits
    // A dialog is complete (all controls made, WM_INITDIALOG answered).
    void (*dialogReady)(HWND dialog);
    void (*dialogEnded)(HWND dialog, int result);
    // A message box is shown (modal; answer it with WinInputAnswer) and gone.
    void (*messageBoxShown)(HWND box);
    void (*messageBoxGone)(HWND box, int answer);
    void (*beep)(UINT type);
    void (*cursor)(HCURSOR cursor); // 0: none; the core's IDC_* handles otherwise
    // Reported for the transcript (may be null in drivers that show nothing of them).
    void (*timerSet)(HWND hwnd, UINT id, UINT elapse, bool ok);
    void (*timerKilled)(HWND hwnd, UINT id);
    void (*programStarted)(LPCSTR cmdLine, LPCSTR hostPath, UINT result);
    void (*note)(LPCSTR line); // anything else worth a transcript line
};

// The drivers. The qt entry is filled in by the display plugin (see below)
// when it is loaded; while it is empty, qt is not available and headless is
// used.
extern const WinDriver kWinHeadlessDriver;
void WinRegisterQtDriver(const WinDriver* driver);

// The display plugin: the qt driver, the X11 journal source and the screen
// saver service, built apart from libkinowin.so so that a program that shows
// nothing never links Qt or Xlib. It is the file kWinDisplayPluginFile beside
// libkinowin.so; its entry kWinDisplayPluginEntry (extern "C", no arguments)
// registers the qt driver and the journal source. The core loads it when the
// qt driver is chosen, or a display is there.
inline constexpr const char* kWinDisplayPluginFile = "libkinoqt.so";
inline constexpr const char* kWinDisplayPluginEntry = "KinoWinDisplayPluginInit";
// Loads the plugin and runs its entry, once per process; answers whether it
// is loaded (later calls answer the first one's result).
bool WinLoadDisplayPlugin();
// Why the plugin could not be loaded (empty when it was, or was not tried).
const char* WinDisplayPluginError();
// The driver in use (null before WinStartup).
const WinDriver* WinCurrentDriver();

// Wakes the driver's wait from any thread (used by the journal delivery and
// by messages from other programs).
void WinWakeCore();
// A descriptor that becomes readable when WinWakeCore was called; a driver
// that waits in poll()/a QSocketNotifier watches it and calls WinWakeDrain.
int WinWakeFd();
void WinWakeDrain();
// Descriptors the core wants watched while waiting (messages from other
// programs); readable ones are handled by WinServiceFds(). Answers the count.
int WinWatchFds(int* fds, int max);
void WinServiceFds();

// The answer of WinScreenSaveHeldOff under a display: set by the qt driver or
// platform/win/x11 when it starts (null: the core answers FALSE, or the
// headless script's value under the headless driver).
void WinSetHeldOffQuery(BOOL (*query)());
// Host process ids of the programs WinExec started that still run (writes at
// most max; answers how many there are), for the full-screen test.
int WinStartedProcessIds(int* pids, int max);

// Test hooks.
void WinSetTimerLimit(int timers); // at most this many timers (16 by default)
