// The installer's three dialog procedures.
#include "setup/setup_dialogs.h"

#include <cstring>

#include "setup/setup_info.h"
#include "setup/setup_state.h"

namespace {

// Caption from the application name; centred across, a third of the free
// space from the top.
void PlaceDialog(HWND dialog) {
    char caption[SI_APPNAME_MAX + 1];
    GetSetupInfo(SI_APPNAME, 0, caption);
    SetWindowText(dialog, caption);
    RECT rect;
    GetWindowRect(dialog, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 3;
    SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// OK is usable only while the field holds text.
void EnableOkForField(HWND dialog, int field) {
    LRESULT length = SendDlgItemMessage(dialog, field, EM_LINELENGTH, 0, 0);
    EnableWindow(GetDlgItem(dialog, IDOK), length > 0);
}

} // namespace

BOOL CALLBACK WELCOMEDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            PlaceDialog(dialog);
            char defDir[SI_DEFDIR_MAX + 1];
            GetSetupInfo(SI_DEFDIR, 0, defDir);
            SetDlgItemText(dialog, IDC_DESTDIR, defDir);
            return TRUE;
        }
        case WM_COMMAND:
            if (wParam == IDC_DESTDIR) {
                EnableOkForField(dialog, IDC_DESTDIR);
            } else if (wParam == IDOK) {
                // Read with room to spare: a text cut to DestDir's size would
                // name another directory than the one typed.
                char typed[2 * kSetupDirMax + 2];
                GetDlgItemText(dialog, IDC_DESTDIR, typed, sizeof typed);
                OFSTRUCT parsed;
                // A text that names no DOS path, or a path longer than DestDir
                // holds, is refused and the dialog stays.
                if (std::strlen(typed) > kSetupDirMax ||
                    OpenFile(typed, &parsed, OF_PARSE) == HFILE_ERROR ||
                    std::strlen(parsed.szPathName) > kSetupDirMax) {
                    MessageBeep(0);
                    SetFocus(GetDlgItem(dialog, IDC_DESTDIR));
                    return TRUE;
                }
                std::strcpy(setup.DestDir, parsed.szPathName);
                EndDialog(dialog, 1);
            } else if (wParam == IDCANCEL) {
                EndDialog(dialog, 2);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CALLBACK STATUSDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            PlaceDialog(dialog);
            return TRUE;
        case WM_SHOWWINDOW:
            if (wParam != 0) {
                EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);
                SetDlgItemText(dialog, IDC_STATUSSTEP, "");
                SetDlgItemText(dialog, IDC_STATUSITEM, "");
                SendDlgItemMessage(dialog, IDC_METER, METER_SETDONE, 0, 0);
                SendDlgItemMessage(dialog, IDC_METER, METER_SETTOTAL, 0, 0);
            }
            return FALSE;
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                if (ShowMessage(setup.hInstance, dialog, IDS_CANCEL, kSetupCaption,
                                MB_YESNO | MB_ICONQUESTION) == IDYES)
                    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CALLBACK INSERTDISKDLGPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            PlaceDialog(dialog);
            SetDlgItemText(dialog, IDC_DISKLABEL, reinterpret_cast<const char*>(lParam));
            SetDlgItemText(dialog, IDC_SOURCEDIR, setup.SourceDir);
            SendDlgItemMessage(dialog, IDC_SOURCEDIR, EM_LIMITTEXT, kSetupDirMax, 0);
            MessageBeep(0);
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDC_SOURCEDIR) {
                EnableOkForField(dialog, IDC_SOURCEDIR);
            } else if (wParam == IDOK) {
                GetDlgItemText(dialog, IDC_SOURCEDIR, setup.SourceDir, sizeof setup.SourceDir);
                EndDialog(dialog, 1);
            } else if (wParam == IDCANCEL) {
                EndDialog(dialog, 2);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
