// IdleReel's Preferences and About dialogs, and its resources.
#include "blanker/icons.h"
#include "blanker/idlereel.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kTabStop = WS_TABSTOP;

const DLGITEMTEMPLATE kPreferencesItems[] = {
    {.className = "STATIC",
     .id = -1,
     .text = "&Minutes til blank:",
     .x = 4,
     .y = 4,
     .cx = 60,
     .cy = 12,
     .style = SS_LEFT},
    {.className = "EDIT",
     .id = IDC_MINUTES,
     .text = "",
     .x = 64,
     .y = 4,
     .cx = 20,
     .cy = 12,
     .style = ES_LEFT | WS_BORDER | kTabStop},
    {.className = "BUTTON",
     .id = IDOK,
     .text = "&Ok",
     .x = 8,
     .y = 20,
     .cx = 32,
     .cy = 12,
     .style = BS_DEFPUSHBUTTON | kTabStop},
    {.className = "BUTTON",
     .id = IDCANCEL,
     .text = "&Cancel",
     .x = 48,
     .y = 20,
     .cx = 32,
     .cy = 12,
     .style = BS_PUSHBUTTON | kTabStop},
};

const DLGTEMPLATE kPreferences = {
    .style = kDialogStyle,
    .x = 7,
    .y = 20,
    .cx = 88,
    .cy = 36,
    .caption = "Preferences",
    .items = kPreferencesItems,
    .itemCount = int(sizeof kPreferencesItems / sizeof kPreferencesItems[0]),
};

// The notice and the credit lines are this program's own.
const DLGITEMTEMPLATE kAboutItems[] = {
    {.className = "STATIC",
     .id = 20,
     .text = "Anivell",
     .x = 62,
     .y = 7,
     .cx = 76,
     .cy = 8,
     .style = SS_LEFT | WS_GROUP},
    {.className = "STATIC",
     .id = 5,
     .text = "Automatic Animation Player",
     .x = 32,
     .y = 18,
     .cx = 92,
     .cy = 8,
     .style = SS_LEFT | WS_GROUP},
    {.className = "STATIC",
     .id = 6,
     .text = "(c) 2026 KINOVUE suite",
     .x = 11,
     .y = 37,
     .cx = 111,
     .cy = 8,
     .style = SS_LEFT | WS_GROUP},
    {.className = "STATIC",
     .id = 7,
     .text = "Program: the suite's",
     .x = 25,
     .y = 45,
     .cx = 82,
     .cy = 8,
     .style = SS_LEFT | WS_GROUP},
    {.className = "STATIC",
     .id = 8,
     .text = "own developers",
     .x = 57,
     .y = 53,
     .cx = 77,
     .cy = 8,
     .style = SS_LEFT | WS_GROUP},
    {.className = "STATIC",
     .id = -1,
     .text = "Version date:",
     .x = 12,
     .y = 65,
     .cx = 50,
     .cy = 12,
     .style = SS_LEFT},
    {.className = "STATIC",
     .id = IDC_VERSIONDATE,
     .text = "",
     .x = 17,
     .y = 77,
     .cx = 100,
     .cy = 12,
     .style = SS_CENTER},
    {.className = "BUTTON",
     .id = IDOK,
     .text = "&OK",
     .x = 40,
     .y = 92,
     .cx = 44,
     .cy = 12,
     .style = BS_DEFPUSHBUTTON | kTabStop},
    // Sized by its picture.
    {.className = "STATIC",
     .id = 1,
     .text = "ICON_1",
     .x = 9,
     .y = 9,
     .cx = 0,
     .cy = 0,
     .style = SS_ICON},
};

const DLGTEMPLATE kAbout = {
    .style = kDialogStyle,
    .x = 16,
    .y = 20,
    .cx = 126,
    .cy = 106,
    .caption = "About IdleReel",
    .items = kAboutItems,
    .itemCount = int(sizeof kAboutItems / sizeof kAboutItems[0]),
};

const ICONIMAGE kIdleReelIcon = {.width = 32, .height = 32, .pixels = kIdleReelPixels};
const ICONIMAGE kAboutIcon = {.width = 32, .height = 32, .pixels = kAboutPixels};

// The notification code of a WM_COMMAND: 0 for a click or a menu.
WORD NotifyCode(LPARAM lParam) { return HIWORD(DWORD(lParam)); }

} // namespace

BOOL AddIdleReelResources(HINSTANCE hInstance) {
    return WinAddDialogResource(hInstance, "Preferences", &kPreferences) &&
           WinAddDialogResource(hInstance, "About", &kAbout) &&
           WinAddIconResource(hInstance, "IdleReel", &kIdleReelIcon) &&
           WinAddIconResource(hInstance, "ICON_1", &kAboutIcon);
}

BOOL PREFPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetDlgItemInt(hDlg, IDC_MINUTES, LOWORD(DWORD(lParam)), FALSE);
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDOK && NotifyCode(lParam) == 0) {
                BOOL translated = FALSE;
                UINT minutes = GetDlgItemInt(hDlg, IDC_MINUTES, &translated, FALSE);
                if (!translated || minutes == 0)
                    MessageBox(hDlg, "Invalid value for minutes.", "IdleReel", MB_OK);
                else
                    EndDialog(hDlg, minutes);
            } else if (wParam == IDCANCEL && NotifyCode(lParam) == 0) {
                EndDialog(hDlg, -1);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL ABOUTPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            char text[64];
            wsprintf(text, "%s at %s", kBuildDate, kBuildTime);
            SetDlgItemText(hDlg, IDC_VERSIONDATE, text);
            return TRUE;
        }
        case WM_COMMAND:
            if ((wParam == IDOK || wParam == IDCANCEL) && NotifyCode(lParam) == 0)
                EndDialog(hDlg, wParam);
            return TRUE;
        default:
            return FALSE;
    }
}
