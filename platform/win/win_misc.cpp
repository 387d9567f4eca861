// Resources, atoms, global memory, painting, the cursor and text functions.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "platform/win/win_internal.h"

namespace {

WinCore& C() { return WinTheCore(); }

// Resource names: texts without case, numbers, and "#11" for the number 11.
bool NameNumber(LPCSTR name, WORD* number) {
    if (IS_INTRESOURCE(name)) {
        *number = WORD(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    if (name[0] == '#' && name[1]) {
        char* end = nullptr;
        long v = strtol(name + 1, &end, 10);
        if (*end == 0 && v >= 0 && v <= 0xFFFF) {
            *number = WORD(v);
            return true;
        }
    }
    return false;
}

bool SameName(const WinResourceEntry& e, LPCSTR name) {
    WORD number = 0;
    if (!name) return false;
    if (NameNumber(name, &number)) return e.name.empty() && e.number == number;
    return !e.name.empty() && strcasecmp(e.name.c_str(), name) == 0;
}

WinInstance* Instance(HINSTANCE h) {
    auto it = C().instances.find(h);
    return it == C().instances.end() ? nullptr : &it->second;
}

const WinResourceEntry* FindEntry(HINSTANCE inst, LPCSTR name, int type) {
    WinInstance* rec = Instance(inst ? inst : C().programInstance);
    if (!rec) return nullptr;
    for (const WinResourceEntry& e : rec->resources)
        if (e.type == type && SameName(e, name)) return &e;
    return nullptr;
}

bool AddEntry(HINSTANCE inst, LPCSTR name, int type, const void* data) {
    WinInstance* rec = Instance(inst);
    if (!rec || !name || !data || FindEntry(inst, name, type)) return false;
    WinResourceEntry e;
    e.type = type;
    e.data = data;
    WORD number = 0;
    if (NameNumber(name, &number))
        e.number = number;
    else
        e.name = name;
    rec->resources.push_back(e);
    return true;
}

// Atoms.
struct AtomEntry {
    std::string name;
    int refs = 0;
};
std::map<ATOM, AtomEntry> atoms;

// Hook for failing allocations, kept over a restart of the window system.
long globalFailAfter = -1;

} // namespace

void WinResetMisc() {
    atoms.clear();
    globalFailAfter = -1;
}

// ---- Resources ----------------------------------------------------------------------

BOOL WinAddDialogResource(HINSTANCE hInstance, LPCSTR name, const DLGTEMPLATE* tmpl) {
    return AddEntry(hInstance, name, 5, tmpl) ? TRUE : FALSE;
}

BOOL WinAddStringResource(HINSTANCE hInstance, UINT id, LPCSTR text) {
    WinInstance* rec = Instance(hInstance);
    if (!rec || !text || rec->strings.count(id)) return FALSE;
    rec->strings[id] = text;
    return TRUE;
}

BOOL WinAddIconResource(HINSTANCE hInstance, LPCSTR name, const ICONIMAGE* icon) {
    return AddEntry(hInstance, name, 3, icon) ? TRUE : FALSE;
}

const DLGTEMPLATE* WinFindDialog(HINSTANCE instance, LPCSTR name) {
    const WinResourceEntry* e = FindEntry(instance, name, 5);
    return e ? static_cast<const DLGTEMPLATE*>(e->data) : nullptr;
}

HICON WinFindIcon(HINSTANCE instance, LPCSTR name) { return LoadIcon(instance, name); }

int LoadString(HINSTANCE hInstance, UINT id, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    buffer[0] = 0;
    WinInstance* rec = Instance(hInstance ? hInstance : C().programInstance);
    if (!rec) return 0;
    auto it = rec->strings.find(id);
    if (it == rec->strings.end()) return 0;
    size_t n = std::min(it->second.size(), size_t(maxCount - 1));
    memcpy(buffer, it->second.data(), n);
    buffer[n] = 0;
    return int(n);
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR name) {
    if (!C().running || !name) return 0;
    if (!hInstance) {
        WORD number = 0;
        if (!NameNumber(name, &number) || number < 32512 || number > 32516) return 0;
        for (auto& [h, img] : C().icons)
            if (!img && C().cursors.count(h) && C().cursors[h] == number) return h;
        HICON h = WinNewHandle(WIN_OBJ_ICON);
        C().icons[h] = nullptr;
        C().cursors[h] = number; // remembers which system icon it is
        return h;
    }
    const WinResourceEntry* e = FindEntry(hInstance, name, 3);
    if (!e) return 0;
    for (auto& [h, img] : C().icons)
        if (img == e->data) return h;
    HICON h = WinNewHandle(WIN_OBJ_ICON);
    C().icons[h] = static_cast<const ICONIMAGE*>(e->data);
    return h;
}

const ICONIMAGE* WinIconImage(HICON hIcon) {
    auto it = C().icons.find(hIcon);
    return it == C().icons.end() ? nullptr : it->second;
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
    if (!C().running || hInstance || !name) return 0;
    WORD number = 0;
    if (!NameNumber(name, &number) || number < 32512 || number > 32516) return 0;
    for (auto& [h, id] : C().cursors)
        if (id == number && !C().icons.count(h)) return h;
    HCURSOR h = WinNewHandle(WIN_OBJ_CURSOR);
    C().cursors[h] = number;
    return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = C().cursor;
    if (cursor == old) return old;
    C().cursor = cursor;
    if (C().running && C().driver->cursor) C().driver->cursor(cursor);
    return old;
}

HRSRC FindResource(HINSTANCE hInstance, LPCSTR name, LPCSTR type) {
    WORD t = 0;
    if (!type || !NameNumber(type, &t)) return 0;
    const WinResourceEntry* e = FindEntry(hInstance, name, t == 14 ? 3 : t);
    if (!e) return 0;
    HRSRC h = WinNewHandle(WIN_OBJ_RESOURCE);
    C().resourceHandles[h] = e->data;
    return h;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
    return C().resourceHandles.count(resource) ? resource : 0;
}

void* LockResource(HGLOBAL resource) {
    auto it = C().resourceHandles.find(resource);
    return it == C().resourceHandles.end() ? nullptr : const_cast<void*>(it->second);
}

BOOL UnlockResource(HGLOBAL resource) {
    return C().resourceHandles.count(resource) ? FALSE : FALSE;
}

BOOL FreeResource(HGLOBAL resource) {
    if (!C().resourceHandles.erase(resource)) return TRUE;
    WinFreeHandle(resource);
    return FALSE;
}

// ---- Atoms --------------------------------------------------------------------------

ATOM GlobalFindAtom(LPCSTR name) {
    if (!name || !*name) return 0;
    if (name[0] == '#') {
        long v = strtol(name + 1, nullptr, 10);
        return v > 0 && v < 0xC000 ? ATOM(v) : 0;
    }
    for (auto& [a, e] : atoms)
        if (strcasecmp(e.name.c_str(), name) == 0) return a;
    return 0;
}

ATOM GlobalAddAtom(LPCSTR name) {
    if (!name || !*name || strlen(name) > 255) return 0;
    if (name[0] == '#') return GlobalFindAtom(name);
    if (ATOM a = GlobalFindAtom(name)) {
        atoms[a].refs++;
        return a;
    }
    for (unsigned a = 0xC000; a <= 0xFFFF; ++a) {
        if (atoms.count(ATOM(a))) continue;
        atoms[ATOM(a)] = AtomEntry{name, 1};
        return ATOM(a);
    }
    return 0;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom < 0xC000) return 0;
    auto it = atoms.find(atom);
    if (it == atoms.end()) return atom;
    if (--it->second.refs <= 0) atoms.erase(it);
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    buffer[0] = 0;
    std::string name;
    if (atom > 0 && atom < 0xC000) {
        name = "#" + std::to_string(atom);
    } else {
        auto it = atoms.find(atom);
        if (it == atoms.end()) return 0;
        name = it->second.name;
    }
    size_t n = std::min(name.size(), size_t(maxCount - 1));
    memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return UINT(n);
}

// ---- Global memory ------------------------------------------------------------------

void WinGlobalFailAfter(long calls) { globalFailAfter = calls; }

long WinGlobalBlocksInUse() { return long(C().globals.size()); }

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (!C().running || bytes > 16u * 1024 * 1024) return 0;
    if (globalFailAfter == 0) return 0;
    HGLOBAL h = WinNewHandle(WIN_OBJ_GLOBAL);
    if (!h) return 0;
    WinGlobal g;
    try {
        g.bytes.assign(bytes ? bytes : 1, 0);
    } catch (const std::bad_alloc&) {
        WinFreeHandle(h);
        return 0;
    }
    g.bytes.resize(bytes);
    g.flags = flags;
    C().globals[h] = std::move(g);
    if (globalFailAfter > 0) --globalFailAfter;
    return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    auto it = C().globals.find(block);
    if (it == C().globals.end() || bytes > 16u * 1024 * 1024) return 0;
    if (it->second.locks && !(it->second.flags & GMEM_MOVEABLE) && bytes > it->second.bytes.size())
        return 0;
    size_t old = it->second.bytes.size();
    it->second.bytes.resize(bytes);
    if (bytes > old && (flags & GMEM_ZEROINIT))
        memset(it->second.bytes.data() + old, 0, bytes - old);
    return block;
}

void* GlobalLock(HGLOBAL block) {
    auto it = C().globals.find(block);
    if (it == C().globals.end()) return nullptr;
    it->second.locks++;
    static uint8_t empty = 0;
    return it->second.bytes.empty() ? &empty : it->second.bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
    auto it = C().globals.find(block);
    if (it == C().globals.end()) return FALSE;
    if (it->second.locks > 0) it->second.locks--;
    return it->second.locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    auto it = C().globals.find(block);
    if (it == C().globals.end()) return block;
    C().globals.erase(it);
    WinFreeHandle(block);
    return 0;
}

DWORD GlobalSize(HGLOBAL block) {
    auto it = C().globals.find(block);
    return it == C().globals.end() ? 0 : DWORD(it->second.bytes.size());
}

UINT GlobalFlags(HGLOBAL block) {
    auto it = C().globals.find(block);
    return it == C().globals.end() ? 0 : UINT(std::min(it->second.locks, 255));
}

BOOL UnlockSegment(UINT) { return TRUE; }
BOOL LockSegment(UINT) { return TRUE; }

// ---- Painting -----------------------------------------------------------------------

void InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    if (WinWindow* w = WinFind(hwnd)) w->invalid = true;
}

void ValidateRect(HWND hwnd, const RECT*) {
    if (WinWindow* w = WinFind(hwnd)) w->invalid = false;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    WinWindow* w = WinFind(hwnd);
    if (!w) return 0;
    w->invalid = false;
    w->painting.clear();
    HDC dc = WinNewHandle(WIN_OBJ_DC);
    C().dcs[dc] = hwnd;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = TRUE;
        ps->rcPaint = RECT{0, 0, w->width, w->height};
    }
    return dc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    WinWindow* w = WinFind(hwnd);
    if (ps) {
        C().dcs.erase(ps->hdc);
        WinFreeHandle(ps->hdc);
    }
    if (!w) return;
    bool changed = w->painting.size() != w->paint.size();
    for (size_t i = 0; !changed && i < w->paint.size(); ++i)
        changed = memcmp(&w->paint[i], &w->painting[i], sizeof(WinPaintOp)) != 0;
    w->paint.swap(w->painting);
    w->painting.clear();
    if (changed) WinChanged(hwnd, WIN_CHANGE_PAINT);
}

const WinPaintOp* WinGetPaintOps(HWND hwnd, int* count) {
    WinWindow* w = WinFind(hwnd);
    if (count) *count = w ? int(w->paint.size()) : 0;
    return w && !w->paint.empty() ? w->paint.data() : nullptr;
}

namespace {

COLORREF BrushColor(HBRUSH brush) {
    auto it = C().brushes.find(brush);
    if (it != C().brushes.end()) return it->second;
    if (brush > 0 && brush <= 31) { // a system colour + 1
        return brush - 1 == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(192, 192, 192);
    }
    return 0;
}

WinWindow* DcWindow(HDC hdc) {
    auto it = C().dcs.find(hdc);
    return it == C().dcs.end() ? nullptr : WinFind(it->second);
}

} // namespace

HGDIOBJ GetStockObject(int object) {
    static const COLORREF colours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                       RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(0, 0, 0)};
    if (object < WHITE_BRUSH || object > NULL_BRUSH || !C().running) return 0;
    // Stock brushes are made once per run and never freed; the top byte of
    // their colour marks them (and which one they are).
    COLORREF tagged = colours[object] | (DWORD(object + 1) << 24);
    for (auto& [h, c] : C().brushes)
        if (c == tagged) return h;
    HBRUSH h = WinNewHandle(WIN_OBJ_BRUSH);
    if (h) C().brushes[h] = tagged;
    return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    if (!C().running) return 0;
    HBRUSH h = WinNewHandle(WIN_OBJ_BRUSH);
    C().brushes[h] = color & 0xFFFFFF;
    return h;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = C().brushes.find(object);
    if (it == C().brushes.end() || (it->second >> 24)) return FALSE; // stock objects stay
    C().brushes.erase(it);
    WinFreeHandle(object);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    WinWindow* w = DcWindow(hdc);
    if (!w || !rect) return 0;
    WinPaintOp op;
    op.kind = WIN_PAINT_FILL;
    op.rect = *rect;
    op.color = BrushColor(brush) & 0xFFFFFF;
    w->painting.push_back(op);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    WinWindow* w = DcWindow(hdc);
    if (!w || !rect) return 0;
    WinPaintOp op;
    op.kind = WIN_PAINT_FRAME;
    op.rect = *rect;
    op.color = BrushColor(brush) & 0xFFFFFF;
    w->painting.push_back(op);
    return 1;
}

COLORREF SetTextColor(HDC, COLORREF color) {
    COLORREF old = C().textColor;
    C().textColor = color;
    return old;
}

COLORREF SetBkColor(HDC, COLORREF color) {
    COLORREF old = C().bkColor;
    C().bkColor = color;
    return old;
}

int SetBkMode(HDC, int mode) {
    int old = C().bkMode;
    C().bkMode = mode;
    return old;
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    WinWindow* w = DcWindow(hdc);
    if (!w || !rect || !text) return 0;
    WinPaintOp op;
    op.kind = WIN_PAINT_TEXT;
    op.rect = *rect;
    op.color = C().textColor;
    op.background = C().bkColor;
    op.opaque = C().bkMode == OPAQUE;
    op.format = format;
    size_t n = count < 0 ? strlen(text) : size_t(count);
    n = std::min(n, sizeof op.text - 1);
    memcpy(op.text, text, n);
    w->painting.push_back(op);
    return 16;
}

// ---- Text ---------------------------------------------------------------------------

int wvsprintf(LPSTR out, LPCSTR format, va_list args) {
    if (!out) return 0;
    const size_t cap = 1024;
    size_t n = 0;
    auto put = [&](char c) {
        if (n < cap) out[n++] = c;
    };
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        ++p;
        bool left = false, zero = false, alt = false;
        for (;; ++p) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alt = true;
            else
                break;
        }
        int width = 0, precision = -1;
        while (*p >= '0' && *p <= '9')
            width = width * 10 + (*p++ - '0');
        if (*p == '.') {
            precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9')
                precision = precision * 10 + (*p++ - '0');
        }
        bool isLong = false;
        if (*p == 'l' || *p == 'L') {
            isLong = true;
            ++p;
        }
        char buf[64];
        std::string field;
        switch (*p) {
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                field = precision >= 0 ? std::string(s, strnlen(s, size_t(precision))) : s;
                break;
            }
            case 'c':
                field = std::string(1, char(va_arg(args, int)));
                break;
            case 'd':
            case 'i': {
                long v = isLong ? long(int32_t(va_arg(args, int))) : long(va_arg(args, int));
                snprintf(buf, sizeof buf, "%ld", v);
                field = buf;
                break;
            }
            case 'u': {
                unsigned long v = isLong ? (unsigned long)uint32_t(va_arg(args, unsigned))
                                         : (unsigned long)va_arg(args, unsigned);
                snprintf(buf, sizeof buf, "%lu", v);
                field = buf;
                break;
            }
            case 'x':
            case 'X': {
                unsigned long v = isLong ? (unsigned long)uint32_t(va_arg(args, unsigned))
                                         : (unsigned long)va_arg(args, unsigned);
                snprintf(buf, sizeof buf, *p == 'x' ? "%lx" : "%lX", v);
                field = std::string(alt ? (*p == 'x' ? "0x" : "0X") : "") + buf;
                break;
            }
            case '%':
                field = "%";
                break;
            case 0:
                --p;
                continue;
            default:
                field = std::string(1, *p);
                break;
        }
        int pad = width - int(field.size());
        bool zeroPad = zero && !left && *p != 's' && *p != 'c';
        if (!left)
            for (int i = 0; i < pad; ++i) {
                if (zeroPad && i == 0 && !field.empty() && field[0] == '-') {
                    put('-');
                    field.erase(0, 1);
                }
                put(zeroPad ? '0' : ' ');
            }
        for (char c : field)
            put(c);
        if (left)
            for (int i = 0; i < pad; ++i)
                put(' ');
    }
    out[n] = 0;
    return int(n);
}

int wsprintf(LPSTR out, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintf(out, format, args);
    va_end(args);
    return n;
}

int lstrlen(LPCSTR text) { return text ? int(strlen(text)) : 0; }
LPSTR lstrcpy(LPSTR dest, LPCSTR src) {
    if (!dest) return dest;
    strcpy(dest, src ? src : "");
    return dest;
}
int lstrcmpi(LPCSTR a, LPCSTR b) { return strcasecmp(a ? a : "", b ? b : ""); }
LPSTR AnsiUpper(LPSTR text) {
    for (char* p = text; p && *p; ++p)
        *p = char(toupper(static_cast<unsigned char>(*p)));
    return text;
}
