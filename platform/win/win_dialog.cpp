// Dialogs from templates, their controls and keyboard rules, message boxes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/win/win_internal.h"

namespace {

WinCore& C() { return WinTheCore(); }

bool IsTabStop(HWND h) {
    WinWindow* w = WinFind(h);
    return w && (w->style & WS_TABSTOP) && w->visible && !(w->style & WS_DISABLED);
}

HWND FirstTabStop(HWND dlg) {
    for (HWND h : C().order)
        if (WinWindow* w = WinFind(h); w && w->parent == dlg && IsTabStop(h)) return h;
    return 0;
}

HWND NextTabStop(HWND dlg, HWND from) {
    std::vector<HWND> stops;
    for (HWND h : C().order)
        if (WinWindow* w = WinFind(h); w && w->parent == dlg && IsTabStop(h)) stops.push_back(h);
    if (stops.empty()) return 0;
    auto it = std::find(stops.begin(), stops.end(), from);
    if (it == stops.end() || ++it == stops.end()) return stops.front();
    return *it;
}

HWND DefaultButton(HWND dlg) {
    for (HWND h : C().order) {
        WinWindow* w = WinFind(h);
        if (w && w->parent == dlg && w->kind == WIN_KIND_BUTTON &&
            (w->style & 0x0F) == BS_DEFPUSHBUTTON)
            return h;
    }
    return GetDlgItem(dlg, IDOK);
}

void Notify(HWND control, WORD code) {
    WinWindow* w = WinFind(control);
    if (!w || !w->parent) return;
    SendMessage(w->parent, WM_COMMAND, WPARAM(w->id), MAKELPARAM(control, code));
}

HWND CreateFromTemplate(HINSTANCE inst, const DLGTEMPLATE* t, HWND owner, DLGPROC proc,
                        LPARAM param, bool modal) {
    if (!t || !C().running) return 0;
    const char* font = (t->style & DS_SETFONT) && t->faceName ? t->faceName : nullptr;
    int bx = 8, by = 16;
    C().driver->dialogBaseUnits(font, font ? t->pointSize : 0, &bx, &by);
    int ox = 0, oy = 0;
    if (owner && WinFind(owner)) {
        RECT r;
        GetWindowRect(owner, &r);
        ox = r.left;
        oy = r.top;
    }
    LPCSTR cls = t->className && *t->className ? t->className : "#32770";
    DWORD style = t->style & ~(WS_VISIBLE | WS_CHILD);
    HWND dlg =
        WinCreate(cls, t->caption ? t->caption : "", style, ox + t->x * bx / 4, oy + t->y * by / 8,
                  t->cx * bx / 4, t->cy * by / 8, 0, 0, inst, nullptr, owner, WIN_KIND_DIALOG);
    WinWindow* d = WinFind(dlg);
    if (!d) return 0;
    d->modal = modal;
    d->fontName = font ? font : "";
    d->fontSize = font ? t->pointSize : 0;
    d->baseX = bx;
    d->baseY = by;
    for (int i = 0; i < t->itemCount && t->items; ++i) {
        const DLGITEMTEMPLATE& it = t->items[i];
        DWORD cstyle = it.style | WS_CHILD | WS_VISIBLE;
        int cx = it.cx * bx / 4, cy = it.cy * by / 8;
        bool icon = WinNameIs(it.className, "STATIC") && (cstyle & 0x0F) == SS_ICON;
        HICON hicon = 0;
        if (icon) {
            hicon = WinFindIcon(inst, it.text);
            cx = cy = 32;
        }
        HWND c = WinCreate(it.className ? it.className : "STATIC", icon ? "" : it.text, cstyle,
                           it.x * bx / 4, it.y * by / 8, cx, cy, dlg, HMENU(WORD(it.id)), inst,
                           nullptr, 0, WIN_KIND_WINDOW);
        if (!c) {
            DestroyWindow(dlg);
            return 0;
        }
        if (icon) {
            WinFind(c)->icon = hicon;
            WinFind(c)->text = it.text ? it.text : "";
        }
    }
    d = WinFind(dlg);
    d->dlgProc = proc;
    HWND first = FirstTabStop(dlg);
    BOOL focus = proc ? proc(dlg, WM_INITDIALOG, first, param) : TRUE;
    if (!WinFind(dlg)) return 0;
    if (focus && (first = FirstTabStop(dlg))) SetFocus(first);
    if (modal || (t->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
    if (WinFind(dlg) && C().driver->dialogReady) C().driver->dialogReady(dlg);
    return WinFind(dlg) ? dlg : 0;
}

int RunModal(HWND dlg, HWND owner, bool disabledOwner) {
    int result = 0;
    for (;;) {
        WinWindow* d = WinFind(dlg);
        if (!d) break;
        if (d->ended) {
            result = d->result;
            break;
        }
        MSG m;
        WinTakeMessage(&m, 0, 0, 0, true, true, 1);
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (!IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    if (disabledOwner && WinFind(owner)) EnableWindow(owner, TRUE);
    if (WinFind(dlg)) {
        if (C().driver->dialogEnded) C().driver->dialogEnded(dlg, result);
        DestroyWindow(dlg);
    }
    return int(int16_t(result));
}

} // namespace

// ---- Dialog windows ----------------------------------------------------------------

LRESULT CALLBACK WinDialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WinWindow* d = WinFind(hwnd);
    if (!d) return 0;
    if (d->dlgProc) {
        d->msgResult = 0;
        BOOL handled = d->dlgProc(hwnd, msg, wParam, lParam);
        if (handled) {
            d = WinFind(hwnd);
            return d && d->msgResult ? d->msgResult : handled;
        }
    }
    return DefDlgProc(hwnd, msg, wParam, lParam);
}

LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            SendMessage(dialog, WM_COMMAND, IDCANCEL,
                        MAKELPARAM(GetDlgItem(dialog, IDCANCEL), WORD(BN_CLICKED)));
            return 0;
        case DM_GETDEFID: {
            HWND b = DefaultButton(dialog);
            return b ? MAKELONG(WORD(GetDlgCtrlID(b)), 0x534B) : 0;
        }
        default:
            return DefWindowProc(dialog, msg, wParam, lParam);
    }
}

int DialogBoxIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                           LPARAM param) {
    // The owner is disabled before the dialog exists, as WM_INITDIALOG may look.
    bool disabledOwner = false;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    HWND dlg = CreateFromTemplate(hInstance, tmpl, owner, proc, param, true);
    if (!dlg) {
        if (disabledOwner) EnableWindow(owner, TRUE);
        return -1;
    }
    return RunModal(dlg, owner, disabledOwner);
}

int DialogBoxParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    const DLGTEMPLATE* t = WinFindDialog(hInstance, name);
    if (!t) return -1;
    return DialogBoxIndirectParam(hInstance, t, owner, proc, param);
}

int DialogBox(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(hInstance, name, owner, proc, 0);
}

HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DLGTEMPLATE* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param) {
    return CreateFromTemplate(hInstance, tmpl, owner, proc, param, false);
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    const DLGTEMPLATE* t = WinFindDialog(hInstance, name);
    return t ? CreateDialogIndirectParam(hInstance, t, owner, proc, param) : 0;
}

HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND owner, DLGPROC proc) {
    return CreateDialogParam(hInstance, name, owner, proc, 0);
}

BOOL EndDialog(HWND dialog, int result) {
    WinWindow* d = WinFind(dialog);
    if (!d || d->kind != WIN_KIND_DIALOG) return FALSE;
    d->ended = true;
    d->result = int16_t(result);
    if (d->modal) {
        WinPostInternal(dialog, WIN_MSG_WAKE, 0, 0);
    } else {
        if (C().driver->dialogEnded) C().driver->dialogEnded(dialog, d->result);
        ShowWindow(dialog, SW_HIDE);
        if ((d = WinFind(dialog))) d->ended = false;
    }
    return TRUE;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (!msg || !WinFind(dialog)) return FALSE;
    if (msg->hwnd != dialog && !WinIsDescendant(msg->hwnd, dialog)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_RETURN: {
                HWND b = DefaultButton(dialog);
                if (b && !IsWindowEnabled(b)) {
                    MessageBeep(0);
                    return TRUE;
                }
                int id = b ? GetDlgCtrlID(b) : IDOK;
                SendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(b, WORD(BN_CLICKED)));
                return TRUE;
            }
            case VK_ESCAPE:
                SendMessage(dialog, WM_COMMAND, IDCANCEL,
                            MAKELPARAM(GetDlgItem(dialog, IDCANCEL), WORD(BN_CLICKED)));
                return TRUE;
            case VK_TAB:
                if (HWND next = NextTabStop(dialog, GetFocus())) SetFocus(next);
                return TRUE;
            default:
                break;
        }
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    for (HWND h : C().order) {
        WinWindow* w = WinFind(h);
        if (w && w->parent == dialog && WORD(w->id) == WORD(id)) return h;
    }
    return 0;
}

int GetDlgCtrlID(HWND control) {
    WinWindow* w = WinFind(control);
    return w ? w->id : 0;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    SetWindowText(GetDlgItem(dialog, id), text);
}

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int maxCount) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? GetWindowText(c, buffer, maxCount) : 0;
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char text[16];
    if (isSigned)
        snprintf(text, sizeof text, "%d", int(int16_t(value)));
    else
        snprintf(text, sizeof text, "%u", unsigned(value));
    SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    char text[64];
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    if (GetWindowTextLength(c) >= int(sizeof text)) return 0;
    GetWindowText(c, text, sizeof text);
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' && isSigned) {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 70000) return 0;
        ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p) return 0;
    if (negative) value = -value;
    if (isSigned ? (value < -32768 || value > 32767) : value > 65535) return 0;
    if (translated) *translated = TRUE;
    return UINT(value);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

// ---- Controls ----------------------------------------------------------------------

LRESULT CALLBACK WinStaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    switch (msg) {
        case STM_SETICON: {
            HICON old = w->icon;
            w->icon = HICON(wParam);
            WinChanged(hwnd, WIN_CHANGE_ICON);
            return old;
        }
        case STM_GETICON:
            return w->icon;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK WinEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_SETTEXT: {
            DefWindowProc(hwnd, msg, wParam, lParam);
            Notify(hwnd, EN_CHANGE);
            return TRUE;
        }
        case EM_LIMITTEXT:
            w->textLimit = int(wParam);
            WinChanged(hwnd, WIN_CHANGE_LIMIT);
            return 0;
        case EM_LINELENGTH:
            return LRESULT(w->text.size());
        case EM_GETSEL:
            return MAKELONG(0, WORD(w->text.size()));
        case EM_SETSEL:
            return 0;
        case WM_SETFOCUS:
            Notify(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Notify(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_GETDLGCODE:
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK WinButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WIN_MSG_CLICK:
            if (w->style & WS_DISABLED) return 0;
            if ((w->style & 0x0F) == BS_AUTOCHECKBOX) {
                w->check = w->check ? 0 : 1;
                WinChanged(hwnd, WIN_CHANGE_STYLE);
            }
            Notify(hwnd, BN_CLICKED);
            return 0;
        case BM_GETCHECK:
            return w->check;
        case BM_SETCHECK:
            w->check = wParam;
            WinChanged(hwnd, WIN_CHANGE_STYLE);
            return 0;
        case BM_SETSTYLE:
            w->style = (w->style & ~DWORD(0xFF)) | (wParam & 0xFF);
            WinChanged(hwnd, WIN_CHANGE_STYLE);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// ---- Where the script acts -----------------------------------------------------------

HWND WinTopmostDialog() {
    for (auto it = C().order.rbegin(); it != C().order.rend(); ++it) {
        WinWindow* w = WinFind(*it);
        if (w && w->kind == WIN_KIND_DIALOG && w->visible) return *it;
    }
    return 0;
}

HWND WinOpenMessageBox() {
    for (auto it = C().order.rbegin(); it != C().order.rend(); ++it) {
        WinWindow* w = WinFind(*it);
        if (w && w->kind == WIN_KIND_MESSAGEBOX && !w->answered) return *it;
    }
    return 0;
}

HWND WinMainWindow() {
    for (HWND h : C().order) {
        WinWindow* w = WinFind(h);
        if (w && !w->parent && !w->remotePid && w->kind == WIN_KIND_WINDOW &&
            (w->style & WS_SYSMENU))
            return h;
    }
    return 0;
}

// ---- Message boxes -------------------------------------------------------------------

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!C().running || (type & MB_TYPEMASK) > MB_RETRYCANCEL) return 0;
    HWND box = WinNewHandle(WIN_OBJ_WINDOW);
    if (!box) return 0;
    WinWindow& w = C().windows[box];
    w.hwnd = box;
    w.className = "#32770";
    w.proc = DefWindowProc;
    w.kind = WIN_KIND_MESSAGEBOX;
    w.owner = WinFind(owner) ? owner : 0;
    w.text = caption ? caption : "Error";
    w.boxText = text ? text : "";
    w.boxType = type;
    w.visible = true;
    w.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    w.created = true;
    C().order.push_back(box);
    owner = w.owner;
    bool disabledOwner = false;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    if (C().driver->messageBoxShown) C().driver->messageBoxShown(box);
    int answer = 0;
    for (;;) {
        WinWindow* b = WinFind(box);
        if (!b) break;
        if (b->answered) {
            answer = b->answer;
            break;
        }
        MSG m;
        WinTakeMessage(&m, 0, 0, 0, true, true, 2);
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam));
            UINT buttons = type & MB_TYPEMASK;
            answer = buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL;
            break;
        }
        if (m.hwnd == box) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (C().driver->messageBoxGone) C().driver->messageBoxGone(box, answer);
    if (disabledOwner && WinFind(owner)) EnableWindow(owner, TRUE);
    auto it = std::find(C().order.begin(), C().order.end(), box);
    if (it != C().order.end()) C().order.erase(it);
    if (C().windows.erase(box)) WinFreeHandle(box);
    return answer;
}

BOOL MessageBeep(UINT type) {
    if (C().running && C().driver->beep) C().driver->beep(type);
    return TRUE;
}
