// Shared state of the core's source files (not part of the API).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/win/driver.h"

enum WinObjectKind {
    WIN_OBJ_NONE = 0,
    WIN_OBJ_WINDOW,
    WIN_OBJ_MENU,
    WIN_OBJ_ICON,
    WIN_OBJ_CURSOR,
    WIN_OBJ_BRUSH,
    WIN_OBJ_GLOBAL,
    WIN_OBJ_RESOURCE,
    WIN_OBJ_INSTANCE,
    WIN_OBJ_DC,
    WIN_OBJ_PREVIOUS, // stands for the running previous instance
};

struct WinClass {
    std::string name;
    ATOM atom = 0;
    WNDCLASS wc;
    bool system = false;
};

struct WinMenuItem {
    UINT id = 0;
    UINT flags = 0;
    std::string text;
};

struct WinMenu {
    HWND owner = 0;
    std::vector<WinMenuItem> items;
};

struct WinWindow {
    HWND hwnd = 0;
    std::string className; // as registered
    WNDPROC proc = nullptr;
    HINSTANCE instance = 0;
    HWND parent = 0;
    HWND owner = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool minimised = false;
    bool destroying = false;
    bool created = false; // the driver was told
    std::vector<uint8_t> extra;
    WinKind kind = WIN_KIND_WINDOW;
    HMENU systemMenu = 0;
    HICON icon = 0;
    bool invalid = false;
    std::vector<WinPaintOp> paint;
    std::vector<WinPaintOp> painting;
    // Dialogs.
    DLGPROC dlgProc = nullptr;
    bool modal = false;
    bool ended = false;
    int result = 0;
    LPARAM msgResult = 0;
    LPARAM user = 0;
    std::string fontName;
    int fontSize = 0;
    int baseX = 8, baseY = 16;
    // Controls.
    int textLimit = 0;
    UINT check = 0;
    // Message boxes.
    UINT boxType = 0;
    std::string boxText;
    bool answered = false;
    int answer = 0;
    // A window of another program (see win_remote.cpp).
    int remotePid = 0;
    HWND remoteHwnd = 0;
};

struct WinTimer {
    HWND hwnd = 0;
    UINT id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    DWORD due = 0;
    bool queued = false;
};

struct WinGlobal {
    std::vector<uint8_t> bytes;
    UINT flags = 0;
    int locks = 0;
};

struct WinResourceEntry {
    int type = 0; // 5 dialog, 3 icon
    std::string name;
    WORD number = 0;
    const void* data = nullptr;
};

struct WinInstance {
    std::string name;     // module name, upper case
    std::string fileName; // DOS form
    std::string hostPath;
    void* library = nullptr; // dlopen handle of a module
    int loads = 0;
    std::map<UINT, std::string> strings;
    std::vector<WinResourceEntry> resources;
};

struct WinStarted {
    UINT handle = 0;
    int pid = 0;
    bool ended = false;
};

struct WinCore {
    bool running = false;
    const WinDriver* driver = nullptr;
    HINSTANCE programInstance = 0;
    std::string programName;
    std::string programHostPath;
    WORD nextHandle = 0x0100;
    std::map<WORD, WinObjectKind> handles;
    std::map<std::string, WinClass> classes; // key: upper-case name
    ATOM nextClassAtom = 0xC000;
    std::map<HWND, WinWindow> windows;
    std::vector<HWND> order; // creation order of every live window
    std::map<HMENU, WinMenu> menus;
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<WinTimer> timers;
    int timerLimit = 16;
    UINT nextTimerId = 0x7F00;
    DWORD lastMessageTime = 0;
    HWND focus = 0;
    HWND active = 0;
    HCURSOR cursor = 0;
    std::map<HGLOBAL, WinGlobal> globals;
    long globalFailAfter = -1;
    std::map<HINSTANCE, WinInstance> instances;
    std::map<HICON, const ICONIMAGE*> icons;
    std::map<HCURSOR, int> cursors; // system cursor ids
    std::map<HRSRC, const void*> resourceHandles;
    std::map<HBRUSH, COLORREF> brushes;
    std::map<HDC, HWND> dcs;
    COLORREF textColor = 0, bkColor = 0xFFFFFF;
    int bkMode = 2;
    std::vector<WinStarted> started;
    HINSTANCE previous = 0;
    bool previousAsked = false;
    int lockFd = -1;
    long tickOffset = 0;
};

WinCore& WinTheCore();

// Handles.
WORD WinNewHandle(WinObjectKind kind);
void WinFreeHandle(WORD handle);
WinWindow* WinFind(HWND hwnd);
std::string WinUpper(const std::string& text);
bool WinNameIs(LPCSTR a, const char* b);

// Windows and messages (win_core.cpp).
void WinChanged(HWND hwnd, unsigned what);
void WinPostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The core's loop step: takes a message matching the filter; waits when
// `wait`. Answers false when none was taken (only without waiting).
bool WinTakeMessage(MSG* msg, HWND hwnd, UINT first, UINT last, bool remove, bool wait, int why);
HWND WinTopLevel(HWND hwnd);
bool WinIsDescendant(HWND hwnd, HWND ancestor);
LRESULT WinSysClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WinRegisterSystemClasses();
HWND WinCreate(LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width, int height,
               HWND parent, HMENU menu, HINSTANCE instance, void* param, HWND owner,
               WinKind forceKind);

// Dialogs (win_dialog.cpp).
LRESULT CALLBACK WinDialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WinStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WinEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WinButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND WinTopmostDialog();  // the newest visible dialog, 0 for none
HWND WinOpenMessageBox(); // the newest message box being shown
HWND WinMainWindow();     // the first top-level window with a system menu
// Private message: a person clicked a control (the control's procedure
// turns it into its notification).
inline constexpr UINT WIN_MSG_CLICK = 0x03F0;
inline constexpr UINT WIN_MSG_WAKE = 0x03F1; // only wakes a modal loop

// Resources (win_misc.cpp).
const DLGTEMPLATE* WinFindDialog(HINSTANCE instance, LPCSTR name);
HICON WinFindIcon(HINSTANCE instance, LPCSTR name);
void WinResetMisc();

// Hooks (win_hook.cpp).
void WinResetHooks();
// A module going away takes its hook procedures out of the chain.
void WinRemoveHooksOf(const std::string& hostPath);
bool WinJournalStarted();
void WinStartJournal();
void WinStopJournal();

// Programs and modules (win_exec.cpp).
void WinReapPrograms();
void WinFreeAllModules();
std::string WinDosFormOf(const std::string& hostPath);

// Other programs (win_remote.cpp).
bool WinRemoteStart();
void WinRemoteStop();
void WinRemotePublish(); // the list of top-level windows changed
bool WinRemotePost(WinWindow& proxy, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WinRemoteSend(WinWindow& proxy, UINT msg, WPARAM wParam, LPARAM lParam);
void WinRemoteBroadcastSend(UINT msg, WPARAM wParam, LPARAM lParam);
HWND WinRemoteFindWindow(LPCSTR className, LPCSTR windowName);
bool WinRemoteAlive(WinWindow& proxy);
void WinRemoteService();
int WinRemoteFds(int* fds, int max);
bool WinRemoteBusy();  // a conversation with another program is open
void WinRemoteReady(); // this program waits for messages: others may talk to it
bool WinRemoteIsReady(int pid);

// The headless driver's script view (headless/headless.cpp).
void WinHeadlessReset();
void WinHeadlessBegin();    // the script's leading settings
bool WinHeadlessScripted(); // a script drives the headless driver (its input included)
void WinSetTickCount(DWORD value);
