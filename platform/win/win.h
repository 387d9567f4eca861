// The Windows 3.x stand-in: a small message-based window system with the
// behaviour the suite's Windows programs rely on. Window classes and windows,
// the message queue, timers, system menus, message boxes, dialogs built from
// templates held in the program, journal-record hooks, global atoms, global
// memory, resources, modules loaded from files, program start, the single
// instance test and a little GDI for controls that paint themselves.
//
// The whole stand-in is one shared library (libkino_win.so, soname
// libkinowin.so), so that modules a program loads (LoadLibrary) register
// their classes and hooks in the same window system as the program.
// Everything runs on the program's one thread, except the journal source
// (driver.h), which delivers recorded input from a thread of its own; see
// SetWindowsHook.
//
// The sizes are those of Win16 where a program can tell: UINT, WPARAM and all
// handles are 16 bits wide, LONG and DWORD 32 bits. LPARAM and LRESULT are as
// wide as a pointer, since programs pass pointers through them (the creation
// parameter of a dialog, CREATESTRUCT); DDE packs two 16-bit values into the
// low 32 bits as before (MAKELPARAM).
//
// Which driver shows the windows: see driver.h (KINO_WIN_DRIVER=qt|headless).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Calling conventions of the period: nothing on this host -----------------
#define FAR
#define NEAR
#define PASCAL
#define CALLBACK
#define WINAPI
#define EXPORT

// ---- Types --------------------------------------------------------------------

typedef int BOOL; // TRUE / FALSE
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef WORD WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD COLORREF; // 0x00BBGGRR

// Every handle is a 16-bit number; 0 is "none". Handles of different kinds
// never share a value within one program.
typedef WORD HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE; // also a module handle; WinExec/LoadLibrary: < 32 is an error code
typedef HANDLE HMODULE;
typedef HANDLE HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HBRUSH;
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HANDLE HRSRC;
typedef HANDLE HDC;
typedef HANDLE HFILE_HANDLE;
typedef WORD ATOM; // global atoms are 0xC000..0xFFFF

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT msg, UINT id, DWORD time);
// A procedure of any kind; cast to the kind before calling.
typedef LRESULT(CALLBACK* FARPROC)();

struct POINT {
    int x = 0;
    int y = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // GetTickCount when posted
    POINT pt;
};

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0; // bytes of window words, read with Get/SetWindowWord/Long
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    HBRUSH hbrBackground = 0; // a brush, or a system colour index + 1
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr; // the last argument of CreateWindow
    HINSTANCE hInstance = 0;
    HMENU hMenu = 0; // a child's id
    HWND hwndParent = 0;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// The record a journal-record hook receives (lParam points at it).
struct tagEVENTMSG {
    UINT message = 0; // WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE, WM_LBUTTONDOWN ...
    UINT paramL = 0;  // keys: the virtual key code; mouse: x
    UINT paramH = 0;  // keys: the scan code (repeat count 1); mouse: y
    DWORD time = 0;   // GetTickCount at the event's arrival
};
typedef tagEVENTMSG EVENTMSG;
typedef tagEVENTMSG* LPEVENTMSG;

// ---- Small helpers ------------------------------------------------------------

inline constexpr WORD LOWORD(DWORD l) { return WORD(l & 0xFFFF); }
inline constexpr WORD HIWORD(DWORD l) { return WORD((l >> 16) & 0xFFFF); }
inline constexpr BYTE LOBYTE(WORD w) { return BYTE(w & 0xFF); }
inline constexpr BYTE HIBYTE(WORD w) { return BYTE(w >> 8); }
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(MAKELONG(lo, hi)); }
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
// A resource named by number; IS_INTRESOURCE tells such a name from a text.
inline LPCSTR MAKEINTRESOURCE(WORD id) { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// ---- Messages -----------------------------------------------------------------

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_QUERYOPEN = 0x0013;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_DDE_FIRST = 0x03E0;
inline constexpr UINT WM_DDE_INITIATE = 0x03E0;
inline constexpr UINT WM_DDE_TERMINATE = 0x03E1;
inline constexpr UINT WM_DDE_ADVISE = 0x03E2;
inline constexpr UINT WM_DDE_UNADVISE = 0x03E3;
inline constexpr UINT WM_DDE_ACK = 0x03E4;
inline constexpr UINT WM_DDE_DATA = 0x03E5;
inline constexpr UINT WM_DDE_REQUEST = 0x03E6;
inline constexpr UINT WM_DDE_POKE = 0x03E7;
inline constexpr UINT WM_DDE_EXECUTE = 0x03E8;
inline constexpr UINT WM_DDE_LAST = 0x03E8;
inline constexpr UINT WM_USER = 0x0400;

// Dialog messages.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;

// Edit control messages and notifications (the high word of WM_COMMAND's lParam).
inline constexpr UINT EM_GETSEL = WM_USER + 0;
inline constexpr UINT EM_SETSEL = WM_USER + 1;
inline constexpr UINT EM_LINELENGTH = WM_USER + 17; // length of the (one) line
inline constexpr UINT EM_LIMITTEXT = WM_USER + 21;  // wParam: characters, 0 = no limit
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;

// Button messages and notifications.
inline constexpr UINT BM_GETCHECK = WM_USER + 0;
inline constexpr UINT BM_SETCHECK = WM_USER + 1;
inline constexpr UINT BM_GETSTATE = WM_USER + 2;
inline constexpr UINT BM_SETSTATE = WM_USER + 3;
inline constexpr UINT BM_SETSTYLE = WM_USER + 4;
inline constexpr UINT BN_CLICKED = 0;

// Static control messages.
inline constexpr UINT STM_SETICON = WM_USER + 0;
inline constexpr UINT STM_GETICON = WM_USER + 1;

// The DDE acknowledgement's status word: bit 15 set when the request was carried out.
inline constexpr WORD DDE_FACK = 0x8000;
inline constexpr WORD DDE_FBUSY = 0x4000;

// ---- Styles -------------------------------------------------------------------

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_ICONIC = WS_MINIMIZE;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

inline constexpr DWORD DS_ABSALIGN = 0x01;
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_LOCALEDIT = 0x20;
inline constexpr DWORD DS_SETFONT = 0x40; // the template's font name and size count
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_NOIDLEMSG = 0x100;

inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008; // typed letters become capitals
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080; // without it, text stops at the field's width
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_OEMCONVERT = 0x0400;
inline constexpr DWORD ES_READONLY = 0x0800;

inline constexpr DWORD SS_LEFT = 0x00;
inline constexpr DWORD SS_CENTER = 0x01;
inline constexpr DWORD SS_RIGHT = 0x02;
inline constexpr DWORD SS_ICON = 0x03; // the text names the icon resource
inline constexpr DWORD SS_BLACKRECT = 0x04;
inline constexpr DWORD SS_GRAYRECT = 0x05;
inline constexpr DWORD SS_WHITERECT = 0x06;
inline constexpr DWORD SS_SIMPLE = 0x0B;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x0C;
inline constexpr DWORD SS_NOPREFIX = 0x80;

inline constexpr DWORD BS_PUSHBUTTON = 0x00;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
inline constexpr DWORD BS_CHECKBOX = 0x02;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x03;
inline constexpr DWORD BS_RADIOBUTTON = 0x04;
inline constexpr DWORD BS_GROUPBOX = 0x07;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x09;

// ---- ShowWindow, SetWindowPos ---------------------------------------------------

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr HWND HWND_BROADCAST = 0xFFFF;
inline constexpr HWND HWND_TOP = 0;

inline constexpr int CW_USEDEFAULT = int16_t(0x8000);

// ---- Message boxes ----------------------------------------------------------------

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ---- System commands and menus ------------------------------------------------------

inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_NEXTWINDOW = 0xF040;
inline constexpr UINT SC_PREVWINDOW = 0xF050;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;
inline constexpr UINT SC_TASKLIST = 0xF130;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// ---- Hooks ------------------------------------------------------------------------

inline constexpr int WH_JOURNALRECORD = 0;
inline constexpr int WH_JOURNALPLAYBACK = 1;
inline constexpr int HC_ACTION = 0;
inline constexpr int HC_GETNEXT = 1;
inline constexpr int HC_SKIP = 2;
inline constexpr int HC_NOREMOVE = 3;
inline constexpr int HC_SYSMODALON = 4;
inline constexpr int HC_SYSMODALOFF = 5;

// ---- Window words, system metrics, stock objects, cursors, icons -----------------------

inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWW_HINSTANCE = -6;
inline constexpr int GWW_HWNDPARENT = -8;
inline constexpr int GWW_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int DWL_MSGRESULT = 0; // dialogs: the 8 bytes of words every dialog has
inline constexpr int DWL_USER = 8;      // dialogs: a pointer-sized word for the procedure

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_BTNFACE = 15;

inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_IBEAM = MAKEINTRESOURCE(32513);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDI_HAND = MAKEINTRESOURCE(32513);
inline const LPCSTR IDI_QUESTION = MAKEINTRESOURCE(32514);
inline const LPCSTR IDI_EXCLAMATION = MAKEINTRESOURCE(32515);
inline const LPCSTR IDI_ASTERISK = MAKEINTRESOURCE(32516);

inline const LPCSTR RT_ICON = MAKEINTRESOURCE(3);
inline const LPCSTR RT_DIALOG = MAKEINTRESOURCE(5);
inline const LPCSTR RT_STRING = MAKEINTRESOURCE(6);
inline const LPCSTR RT_GROUP_ICON = MAKEINTRESOURCE(14);

// Virtual keys the dialog rules know.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// Global memory.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// ---- Program start and end ------------------------------------------------------------

// The program's entry, as the suite's Windows programs write it.
typedef int (*WINMAINPROC)(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                           int nCmdShow);

// Starts the window system for this program (chooses and starts the driver,
// reads the headless script), registers the program's instance and calls
// winMain(instance, previous instance, command line, SW_SHOWNORMAL). The
// previous instance is WinPreviousInstance(programName). The command line is
// argv[1..] joined with blanks. After winMain returns the window system is
// shut down (the transcript closed, the driver stopped) and winMain's result
// is answered. programName is the module name ("IdleReel", "Setup"); it also
// names the single-instance lock. Answers 1 without calling winMain when no
// driver can start.
int WinRunProgram(int argc, char** argv, LPCSTR programName, WINMAINPROC winMain);

// The parts of WinRunProgram, for programs and tests that need them apart.
// WinStartup answers the program's instance (a handle >= 32), or 0 when no
// driver could start; a second call answers the same instance.
HINSTANCE WinStartup(int argc, char** argv, LPCSTR programName);
// Destroys what is left (windows, timers, hooks, modules: each module's WEP
// runs), stops the driver and closes the transcript. The next WinStartup
// starts afresh (tests run several programs in one process this way).
void WinShutdown();

// The single-instance test: takes an advisory lock for programName and the
// user (a file under $XDG_RUNTIME_DIR, else the temporary folder; the lock
// goes with the process). Answers 0 when this is the only instance running,
// else a non-zero handle that stands for the running one. Case is ignored in
// programName. Asking again in the same process answers the same.
HINSTANCE WinPreviousInstance(LPCSTR programName);

// ---- Window classes and windows ---------------------------------------------------

// Registers a class for its instance; the name is compared without case.
// Answers a non-zero atom, or 0 when a class of that name is registered
// already (by any instance: classes are global here, so that a class a
// module registers can be used by the program), when the procedure or the
// name is missing, or when cbWndExtra is negative or above 1024.
ATOM RegisterClass(const WNDCLASS* wc);
// Removes a class; FALSE when it is unknown or windows of it still exist.
BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance);
// Fills *wc from a registered class; FALSE when there is none.
BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR className, WNDCLASS* wc);

// Creates a window of a registered class (or of a built-in control class
// "STATIC", "EDIT", "BUTTON", case ignored). Sends WM_NCCREATE, then WM_CREATE,
// each with a CREATESTRUCT whose lpCreateParams is lpParam. A FALSE answer
// to WM_NCCREATE or -1 to WM_CREATE destroys the window (WM_DESTROY is sent
// after WM_CREATE only) and answers 0. A child (WS_CHILD) takes hMenu as its
// id. WS_VISIBLE shows the window once created; WS_MINIMIZE makes it minimised.
// Answers 0 also for an unknown class or a child without a parent.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE hInstance, void* lpParam);
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance,
                    void* lpParam);
// Destroys the window and its children (children first get WM_DESTROY after
// their parent, as in Windows: parent WM_DESTROY, then each child's, then
// WM_NCDESTROY), kills its timers and drops its queued messages. Destroying
// a modal dialog ends its loop as EndDialog(0) would. FALSE for no window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// SW_HIDE hides, SW_SHOWMINIMIZED/SW_MINIMIZE/SW_SHOWMINNOACTIVE minimise,
// SW_RESTORE/SW_SHOWNORMAL show restored, SW_SHOW/SW_SHOWNA show in the current
// state. Sends WM_SHOWWINDOW (wParam TRUE when shown) when visibility changes.
// Answers TRUE when the window was visible before.
BOOL ShowWindow(HWND hwnd, int nCmdShow);
// Sends WM_PAINT at once when the window has an invalid part.
void UpdateWindow(HWND hwnd);
// Answers TRUE when the window was disabled before. Sends WM_ENABLE on a change.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);

// The window's text (caption or control text). SetWindowText sends WM_SETTEXT;
// the default procedure stores the text. GetWindowText copies at most
// maxCount - 1 characters and a terminating zero; answers the characters copied.
void SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);

// Positions are in pixels: of a top-level window on the screen, of a child in
// its parent's client area. GetWindowRect answers screen coordinates.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
void GetWindowRect(HWND hwnd, RECT* rect);
void GetClientRect(HWND hwnd, RECT* rect); // left and top 0

// The first top-level window whose class (and, when given, title) matches,
// case ignored; either may be null to match any. Top-level windows of other
// programs of this user that run this window system are found too (see
// "Other programs" below). 0 when none.
HWND FindWindow(LPCSTR className, LPCSTR windowName);
HWND GetParent(HWND hwnd);
HWND GetDesktopWindow();
HWND SetFocus(HWND hwnd); // answers the window that had the focus
HWND GetFocus();
HWND GetActiveWindow();

// Window words: cbWndExtra bytes, zero at creation. Offsets outside answer 0
// (a set is ignored). The negative GWW_/GWL_ offsets read the window's fields.
WORD GetWindowWord(HWND hwnd, int offset);
WORD SetWindowWord(HWND hwnd, int offset, WORD value); // answers the old value
LONG GetWindowLong(HWND hwnd, int offset);
LONG SetWindowLong(HWND hwnd, int offset, LONG value);
// Pointer-sized words (a procedure, DWL_USER of a dialog), as wide as LPARAM.
LPARAM GetWindowLongPtr(HWND hwnd, int offset);
LPARAM SetWindowLongPtr(HWND hwnd, int offset, LPARAM value);

// The default procedure:
// - WM_NCCREATE stores the text from CREATESTRUCT and answers TRUE;
// - WM_CLOSE destroys the window;
// - WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE; SC_MINIMIZE, SC_RESTORE (the latter
//   after WM_QUERYOPEN answered non-zero) change the show state; other ids: 0;
// - WM_QUERYOPEN answers TRUE; WM_QUERYENDSESSION TRUE;
// - WM_SETTEXT stores the text, WM_GETTEXT/WM_GETTEXTLENGTH read it;
// - WM_PAINT validates the window;
// - everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls a procedure as a window procedure (for subclassing).
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- The message queue ------------------------------------------------------------

// Puts a message at the end of the queue. To HWND_BROADCAST: one copy to
// each top-level window. FALSE when the window does not exist (or the queue,
// of 4096 messages, is full). A window of another program gets it there
// (DDE messages only, see "Other programs").
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and answers its result (0 for no
// window). To HWND_BROADCAST: every top-level window in turn, those of other
// programs included (WM_DDE_INITIATE only), synchronously; answers 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Takes the next message for hwnd (0: any window of the program; a window also
// matches its children) whose number lies in first..last (both 0: every
// message) and removes it. While none is there it waits: the driver gathers
// input, timers that fall due put WM_TIMER in the queue, and invalid windows
// put WM_PAINT when nothing else matches. WM_QUIT matches every filter.
// Answers FALSE for WM_QUIT, else TRUE (-1 for an hwnd that is no window).
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
// As GetMessage, without waiting: FALSE at once when nothing matches. With
// PM_REMOVE the message is taken from the queue, else it stays. Pending driver
// input and due timers are gathered first (without waiting).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags);
// Waits until a message is in the queue.
void WaitMessage();
// Nothing to translate: typed characters come from the driver already.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd (a WM_TIMER with a TIMERPROC calls that);
// answers its result, 0 for no window.
LRESULT DispatchMessage(const MSG* msg);
// Posts WM_QUIT with wParam exitCode (it comes after the messages queued).
void PostQuitMessage(int exitCode);
DWORD GetMessageTime(); // time of the last message taken

// ---- Timers and the clock -------------------------------------------------------------

// Starts (or, for the same window and id, restarts) a timer: WM_TIMER with
// wParam id is queued to hwnd each time `elapse` ms (at least 1) of the tick
// count have passed; a due timer is queued once however late it is. Answers id
// (hwnd 0: a new non-zero id), or 0 when no timer can be had: a program has at
// most 16 timers (WinSetTimerLimit lowers that for tests), hwnd is not a
// window, or both hwnd and proc are missing.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id); // FALSE when there is no such timer

// Milliseconds since the window system started (plus the chosen start value,
// KINO_WIN_TICK_START or the headless script's `tick` line), on a monotonic
// clock, as an unsigned 32-bit count that wraps after about 49.7 days. The
// headless driver's clock is virtual: it moves only by the script's `wait`.
DWORD GetTickCount();
DWORD GetCurrentTime(); // the same

// SM_CXSCREEN/SM_CYSCREEN from the driver (headless: 640 x 480); icons 32 x 32.
int GetSystemMetrics(int index);

// ---- System menus -----------------------------------------------------------------

// The window's system menu (created with the default items Restore, Move,
// Size, Minimize, Maximize, a separator and Close, ids SC_*). revert TRUE puts
// the default menu back and answers 0. 0 for a window without WS_SYSMENU.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Adds an item (MF_STRING with id and text) or a separator (MF_SEPARATOR; id
// and text ignored). MF_GRAYED/MF_DISABLED make it unusable. FALSE for no menu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text);
// Shows the menus of the window anew (the driver takes the items now).
void DrawMenuBar(HWND hwnd);
int GetMenuItemCount(HMENU menu); // -1 for no menu
// Items by position, for drivers: id (0 for a separator), flags, text.
BOOL WinGetMenuItem(HMENU menu, int position, UINT* id, UINT* flags, LPSTR text, int maxCount);
// A person chooses an item: WM_SYSCOMMAND with the id is sent to the window.

// ---- Message boxes and sounds ----------------------------------------------------

// Shows a modal box with the text, the caption (null: "Error") and the buttons
// and icon of type; the owner (may be 0) is disabled while it shows, timers
// and other windows' messages go on. Answers IDOK, IDCANCEL, IDYES, IDNO,
// IDRETRY, IDABORT or IDIGNORE; closing the box answers IDCANCEL (IDNO for
// Yes/No, IDOK for OK); 0 when the box cannot be shown.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The default beep (or that of an MB_ICON* type).
BOOL MessageBeep(UINT type);

// ---- Dialogs ----------------------------------------------------------------------

// A control of a dialog template. Positions and sizes are dialog units.
struct DLGITEMTEMPLATE {
    LPCSTR className = "STATIC"; // "STATIC", "EDIT", "BUTTON" or any registered class
    int id = -1;                 // 16 bits; -1 for controls without one
    LPCSTR text = "";            // SS_ICON statics: the icon name ("ICON_1", "#11")
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = WS_CHILD | WS_VISIBLE; // WS_CHILD and WS_VISIBLE are always added
};

// A dialog template held in the program (not the packed binary of Windows).
struct DLGTEMPLATE {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    int x = 0; // dialog units, from the owner's client area (no owner: the screen)
    int y = 0;
    int cx = 0;
    int cy = 0;
    LPCSTR menu = nullptr;      // none
    LPCSTR className = nullptr; // none: the dialog class
    LPCSTR caption = "";
    int pointSize = 0;         // with DS_SETFONT: the font's size in points
    LPCSTR faceName = nullptr; // with DS_SETFONT: "Helv"; otherwise the system font
    const DLGITEMTEMPLATE* items = nullptr;
    int itemCount = 0;
};

// Dialog units and pixels: x px = x du * baseX / 4, y px = y du * baseY / 8,
// base units from the driver for the dialog's font (headless: the system font
// 8 x 16, any named font 6 x 13).

// Modal dialogs from the template resource `name` of hInstance. The owner is
// disabled while the dialog runs; the dialog's own loop dispatches the
// messages of every window of the program (timers go on) with the keyboard
// rules: Enter is a click on the default push button (or id 1: WM_COMMAND id
// IDOK, BN_CLICKED), Esc is WM_COMMAND IDCANCEL, Tab moves between tab
// stops. WM_INITDIALOG gets (the control that will get the focus, param); when
// the procedure answers TRUE, the first tab stop gets the focus. Closing from
// the system menu is WM_COMMAND IDCANCEL. Answers the EndDialog result taken
// as a 16-bit int (EndDialog(d, 65535) gives -1), or -1 when the dialog could
// not be made (no template, a control of an unknown class).
int DialogBox(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
int DialogBoxIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                           LPARAM param);
// Modeless dialogs: made and answered at once (the dialog, or 0); shown when
// the template has WS_VISIBLE. Its messages are dispatched by whatever loop
// runs; IsDialogMessage applies the keyboard rules for a loop that wants them.
HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param);
// Ends a modal dialog with result (kept as 16 bits) once its procedure
// returns; a modeless dialog is only hidden (DestroyWindow removes it).
BOOL EndDialog(HWND dialog, int result);
// TRUE when msg was for the dialog or one of its controls and was handled
// (keyboard rules applied, or dispatched).
BOOL IsDialogMessage(HWND dialog, MSG* msg);
// The default for dialogs: what the dialog procedure does not handle.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
// Copies at most maxCount - 1 characters and a zero; answers the count copied.
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount);
// Decimal text of value (signed: as a 16-bit int).
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Reads the control's text as a decimal number: blanks around it allowed, a
// leading '-' only when isSigned. *translated (when given) is FALSE, and 0 is
// answered, for an empty text, other characters, or a value outside 0..65535
// (signed: -32768..32767).
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Procedure instances are the procedures themselves on this host.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE hInstance);
void FreeProcInstance(FARPROC proc);

// Controls: "STATIC" (SS_LEFT, SS_CENTER, SS_RIGHT, SS_ICON), "EDIT" (one
// line; WS_BORDER, ES_UPPERCASE, EM_LIMITTEXT; WM_COMMAND EN_CHANGE to the
// parent after each change of its text, also by SetWindowText), "BUTTON"
// (BS_PUSHBUTTON, BS_DEFPUSHBUTTON, check boxes; WM_COMMAND BN_CLICKED to the
// parent when clicked while enabled). A control's WM_COMMAND carries its id in
// wParam and MAKELPARAM(control, code) in lParam.

// ---- A little GDI, for controls that paint themselves ----------------------------

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// Painting records a list of drawing operations per window (BeginPaint
// starts it afresh, EndPaint hands it to the driver); the qt driver draws it,
// the headless one ignores it. Coordinates are the window's client pixels.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HGDIOBJ GetStockObject(int object);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
int SetBkMode(HDC hdc, int mode);
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_SINGLELINE = 0x0020;
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format); // count -1: to the zero

// ---- Resources ----------------------------------------------------------------------

// An icon: width x height pixels of 0xAARRGGBB, rows top down.
struct ICONIMAGE {
    int width = 32;
    int height = 32;
    const uint32_t* pixels = nullptr;
};

// A program or module registers the resources it holds, for its instance,
// before it uses them (typically first thing in WinMain or LibMain). Names
// are texts (compared without case) or MAKEINTRESOURCE numbers; "#11" is the
// number 11. The data is not copied: it must live as long as the instance.
// FALSE when the instance is unknown or the name is taken.
BOOL WinAddDialogResource(HINSTANCE hInstance, LPCSTR name, const DLGTEMPLATE* tmpl);
BOOL WinAddStringResource(HINSTANCE hInstance, UINT id, LPCSTR text);
BOOL WinAddIconResource(HINSTANCE hInstance, LPCSTR name, const ICONIMAGE* icon);

// Copies the string resource id (at most maxCount - 1 characters and a zero);
// answers the characters copied, 0 when there is none.
int LoadString(HINSTANCE hInstance, UINT id, LPSTR buffer, int maxCount);
// hInstance 0 with IDI_*/IDC_*: the system's icons and cursors. 0 when none.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name);
// The icon's picture, for drivers (null when hIcon is no icon, or a system icon).
const ICONIMAGE* WinIconImage(HICON hIcon);

// Templates as resources: FindResource (type RT_DIALOG), LoadResource,
// LockResource (answers the DLGTEMPLATE*), UnlockResource, FreeResource.
HRSRC FindResource(HINSTANCE hInstance, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HINSTANCE hInstance, HRSRC resource);
void* LockResource(HGLOBAL resource);
BOOL UnlockResource(HGLOBAL resource);
BOOL FreeResource(HGLOBAL resource);

// ---- Cursor -------------------------------------------------------------------------

// Makes cursor (LoadCursor(0, IDC_WAIT) for the wait cursor, IDC_ARROW for the
// normal one, 0 for none) the program's cursor over all its windows; answers
// the one before.
HCURSOR SetCursor(HCURSOR cursor);

// ---- Hooks --------------------------------------------------------------------------

// Installs a journal-record hook (only WH_JOURNALRECORD is known) at the head
// of the chain and answers the hook that was at the head before (null: none).
// For each recorded keyboard or mouse event the head hook is called with
// HC_ACTION, 0 and a pointer to the EVENTMSG (time: GetTickCount at arrival).
// Hooks are called on the thread that delivers the events (the journal
// source's own thread under a display, the program's thread under the
// headless driver); install and removal are safe against that thread, and
// once UnhookWindowsHook has returned the procedure is not called any more.
HOOKPROC SetWindowsHook(int idHook, HOOKPROC proc);
// Removes proc from the chain; FALSE when it is not in it.
BOOL UnhookWindowsHook(int idHook, HOOKPROC proc);
// Calls the hook below the one now running (the address at *nextHook names
// it; its null means none, answered with 0).
LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HOOKPROC* nextHook);
// TRUE when recorded input can arrive at all (a journal source is running:
// the X11 recorder under a display, the script under the headless driver).
BOOL WinJournalAvailable();

// ---- Atoms --------------------------------------------------------------------------

// Global atoms: one table for the whole window system, names up to 255
// characters compared without case, each with a reference count.
// GlobalAddAtom answers the atom (0xC000..0xFFFF; "#123" is the number 123),
// 0 for an empty name or a full table.
ATOM GlobalAddAtom(LPCSTR name);
// Drops a reference; answers 0 on success, the atom when it is unknown.
ATOM GlobalDeleteAtom(ATOM atom);
ATOM GlobalFindAtom(LPCSTR name);
// Copies the name (at most maxCount - 1 characters and a zero); answers its length, 0 for none.
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int maxCount);

// ---- Global memory ------------------------------------------------------------------

// Blocks of up to 16 MiB. GlobalAlloc answers 0 when no memory can be had (or
// the test hook says so). GlobalLock answers the block's address (counting
// locks of movable blocks), null for no block; GlobalUnlock answers TRUE while
// still locked. GlobalFree answers 0 on success, the handle when it fails.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);
DWORD GlobalSize(HGLOBAL block); // 0 for no block
UINT GlobalFlags(HGLOBAL block); // lock count in the low byte
// Segments do not exist here: both do nothing and answer TRUE.
BOOL UnlockSegment(UINT segment);
BOOL LockSegment(UINT segment);

// Test hook: GlobalAlloc fails once `calls` more calls have succeeded (-1: never).
void WinGlobalFailAfter(long calls);
long WinGlobalBlocksInUse();

// ---- Modules ------------------------------------------------------------------------

// Loads a module file (a host shared object) found through the DOS path model
// (case ignored; the name as given, else with ".DLL" added). A module already
// loaded is counted once more and answers the same instance. On the first load
// its C entry `int LibMain(HINSTANCE hModule, WORD wDataSeg, WORD cbHeapSize,
// LPSTR lpCmdLine)` runs, when it has one, with cbHeapSize 0 and an empty
// command line; it may register classes, resources and hooks under its
// instance. Answers the module's instance (>= 32), or: 2 file not found,
// 3 path not found (the directory or drive is missing), 8 no memory,
// 11 not a module this host can load, 20 LibMain answered 0 (unloaded again).
HINSTANCE LoadLibrary(LPCSTR fileName);
// Drops one load; the last one calls the module's C `int WEP(int nSystemExit)`
// (when it has one, with 0), destroys the windows of the module's classes,
// unregisters those classes, takes the module's procedures out of the hook
// chain (so that a module unloaded with its hook installed is not called) and
// unloads it.
void FreeLibrary(HINSTANCE hModule);
// A C symbol of a loaded module, null when there is none.
FARPROC GetProcAddress(HINSTANCE hModule, LPCSTR name);
// The instance of a loaded module by its name (file name without directory and
// extension, case ignored), the program's own name included; 0 when none.
HINSTANCE GetModuleHandle(LPCSTR moduleName);
// The full file name of the program (hModule: its instance) or of a module,
// in DOS form ("C:\KINO\SETUP.EXE" style: the DOS drive whose folder holds it,
// else Z:), at most maxCount - 1 characters and a zero (cut when longer);
// answers the characters copied, 0 for an unknown handle.
int GetModuleFileName(HINSTANCE hModule, LPSTR buffer, int maxCount);

// ---- Programs -----------------------------------------------------------------------

// Starts a program. The first word of cmdLine (up to a blank) names it: found
// through the DOS path model, case ignored, as given, else with ".EXE", else
// with ".COM" added; a name without directory is looked for in the current
// directory, then in the folder of this program, then along $PATH (so
// "KINOVUE" finds a file "kinovue" and "KINOVUE.EXE" alike). The rest is
// split at blanks and tabs into arguments as DOS passes them (no quoting, no
// shell). The program runs with this program's current directory and
// environment (less KINO_WIN_SCRIPT and KINO_WIN_TRANSCRIPT; see README) and
// is not waited for, except that a program built on this window system is
// given up to 5 s to reach its message loop, as on Windows; nShow reaches it
// as KINO_WIN_SHOW. Answers an instance handle
// above 32 for the started program, else: 2 file not found, 3 path not found,
// 8 not enough memory (the process could not be made), 11 not a program
// (no execute permission or not runnable), 0 for an empty command line.
UINT WinExec(LPCSTR cmdLine, UINT nShow);
// TRUE when the program WinExec answered `started` for has ended (or is not
// one that WinExec started); FALSE while it runs.
BOOL WinProgramEnded(UINT started);
// The host process id of a started program, 0 when unknown or ended.
int WinProgramProcessId(UINT started);

// ---- Files --------------------------------------------------------------------------

inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_PARSE = 0x0100;
inline constexpr UINT OF_EXIST = 0x4000;
inline constexpr int HFILE_ERROR = -1;

struct OFSTRUCT {
    BYTE cBytes = sizeof(OFSTRUCT);
    BYTE fFixedDisk = 0;
    UINT nErrCode = 0; // a DOS error code when the call fails
    BYTE reserved[4] = {};
    char szPathName[128] = {};
};

// Only OF_PARSE and OF_EXIST: no file is opened. OF_PARSE fills szPathName
// with the fully qualified upper-case DOS name of fileName (drive, path from
// the root; a relative name is completed from the current drive and its
// directory, another drive's from its root; "." and ".." resolved) and
// answers 0; HFILE_ERROR with nErrCode 2 for an empty name, 123 for a
// character not allowed in DOS names (control characters, " * ? < > |, a
// colon after the drive) or a name longer than 127 characters; a drive that
// is not mapped is parsed all the same (fFixedDisk 0). OF_EXIST
// also answers HFILE_ERROR (nErrCode 2) when the file does not exist.
int OpenFile(LPCSTR fileName, OFSTRUCT* of, UINT style);

// Free space of DOS drive `drive` (1 = A:, 3 = C:, 0 = the current drive), in
// the units of the DOS call: clusters of sectorsPerCluster x bytesPerSector
// bytes. The host file system holding the drive's folder answers; as on DOS,
// at most 65534 clusters of 32 KiB are reported (about 2 GiB), so that the
// product of the three fits 32 bits. Answers 0 on success, 15 (invalid drive)
// for a drive that is not mapped or cannot be asked.
struct DISKFREE {
    unsigned totalClusters = 0;
    unsigned availClusters = 0;
    unsigned sectorsPerCluster = 0;
    unsigned bytesPerSector = 0;
};
unsigned WinGetDiskFree(unsigned drive, DISKFREE* free);

// ---- Text -----------------------------------------------------------------------------

// Formats as Windows does: %s (text; a null pointer prints "(null)"), %c, %d,
// %u, %x, %X with an optional l (the argument is then a LONG/DWORD, 32 bits),
// the flags '-', '0' and '#', a width and, for %s, a precision; %% is '%'.
// Writes at most 1024 characters and a zero; answers the characters written.
int wvsprintf(LPSTR out, LPCSTR format, va_list args);
int wsprintf(LPSTR out, LPCSTR format, ...);
int lstrlen(LPCSTR text);
LPSTR lstrcpy(LPSTR dest, LPCSTR src);
int lstrcmpi(LPCSTR a, LPCSTR b);
LPSTR AnsiUpper(LPSTR text);

// ---- "Is screen saving held off now?" ----------------------------------------------

// TRUE while the desktop asks that no screen saver start: the active window
// is full screen (unless it belongs to a program this one started with
// WinExec), or a program holds an inhibition through the session's
// org.freedesktop.ScreenSaver service. Under the headless driver: the
// script's `held on|off` (off at start). FALSE when nothing can tell.
BOOL WinScreenSaveHeldOff();

// ---- Other programs ---------------------------------------------------------------------

// Programs of the same user that run this window system see each other's
// top-level windows for DDE: FindWindow finds them, SendMessage(HWND_BROADCAST,
// WM_DDE_INITIATE, w, MAKELPARAM(app, topic)) reaches them (the atoms are
// carried as their names), and PostMessage of WM_DDE_* to such a window
// carries the message there, with the DDE memory block of WM_DDE_EXECUTE,
// WM_DDE_DATA, WM_DDE_POKE and WM_DDE_ADVISE (the high word of lParam)
// copied into a block of the receiver, and the WM_DDE_ACK answering it given
// back the sender's own handle; atoms in either word travel by name. A window of
// another program is a local handle standing for it; IsWindow answers TRUE
// while the other program runs.
