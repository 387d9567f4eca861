// METER.DLL: the progress control "meter". Loading the module registers the
// class; the control draws a bar of done steps against the total and keeps
// "done/total" as its text, which shows where nothing is drawn.
#include <cstdio>

#include "platform/win/win.h"

namespace {

inline constexpr UINT METER_SETTOTAL = WM_USER + 0;
inline constexpr UINT METER_SETDONE = WM_USER + 2;

// Window words: the total and the done count.
constexpr int kTotalWord = 0;
constexpr int kDoneWord = 2;

void ShowCounts(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "%u/%u", unsigned(GetWindowWord(hwnd, kDoneWord)),
                  unsigned(GetWindowWord(hwnd, kTotalWord)));
    SetWindowText(hwnd, text);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    unsigned total = GetWindowWord(hwnd, kTotalWord), done = GetWindowWord(hwnd, kDoneWord);
    // Total 0 is an empty bar; more done than the total a full one.
    unsigned shown = total == 0 ? 0 : (done > total ? total : done);
    int width = client.right - client.left;
    int filled = total == 0 ? 0 : int((unsigned long long)width * shown / total);
    HBRUSH background = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH bar = CreateSolidBrush(RGB(0, 0, 160));
    FillRect(dc, &client, background);
    RECT done_rect = client;
    done_rect.right = client.left + filled;
    if (filled > 0) FillRect(dc, &done_rect, bar);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%u%%", total == 0 ? 0u : shown * 100u / total);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(128, 128, 128));
    RECT text = client;
    DrawText(dc, percent, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DeleteObject(bar);
    DeleteObject(background);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MeterWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            ShowCounts(hwnd);
            return 0;
        case METER_SETTOTAL:
            SetWindowWord(hwnd, kTotalWord, wParam);
            ShowCounts(hwnd);
            return 0;
        case METER_SETDONE:
            SetWindowWord(hwnd, kDoneWord, wParam);
            ShowCounts(hwnd);
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

extern "C" {

// The module's entry: registers the class for every program that loads it.
int LibMain(HINSTANCE hModule, WORD, WORD, LPSTR) {
    WNDCLASS wc;
    wc.lpfnWndProc = MeterWndProc;
    wc.cbWndExtra = 2 * sizeof(WORD);
    wc.hInstance = hModule;
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "meter";
    return RegisterClass(&wc) != 0 ? 1 : 0;
}

int WEP(int) { return 1; }
}
