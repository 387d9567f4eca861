// A whole scripted run of a small program, compared with its golden transcript.
#include <fstream>
#include <sstream>
#include <string>

#include "tests/win/win_fixture.h"

namespace {

const DLGITEMTEMPLATE kAskItems[] = {
    {.className = "STATIC", .id = -1, .text = "Name:", .x = 4, .y = 4, .cx = 30, .cy = 8},
    {.className = "EDIT",
     .id = 101,
     .text = "",
     .x = 36,
     .y = 4,
     .cx = 60,
     .cy = 12,
     .style = WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {.className = "BUTTON",
     .id = 1,
     .text = "&Ok",
     .x = 8,
     .y = 20,
     .cx = 32,
     .cy = 16,
     .style = BS_DEFPUSHBUTTON | WS_TABSTOP},
};
const DLGTEMPLATE kAsk = {.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                          .x = 10,
                          .y = 10,
                          .cx = 100,
                          .cy = 40,
                          .caption = "Caption",
                          .pointSize = 8,
                          .faceName = "Helv",
                          .items = kAskItems,
                          .itemCount = 3};

HINSTANCE theInstance = 0;

BOOL CALLBACK AskProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowText(dlg, "Ask");
            RECT r;
            GetWindowRect(dlg, &r);
            int w = r.right - r.left, h = r.bottom - r.top;
            SetWindowPos(dlg, 0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                         (GetSystemMetrics(SM_CYSCREEN) - h) / 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return TRUE;
        }
        case WM_COMMAND:
            if (wParam == 101)
                EnableWindow(GetDlgItem(dlg, 1),
                             SendDlgItemMessage(dlg, 101, EM_LINELENGTH, 0, 0) > 0);
            if (wParam == 1 && HIWORD(DWORD(lParam)) == BN_CLICKED) EndDialog(dlg, 1);
            if (wParam == 2) EndDialog(dlg, 2);
            return TRUE;
        default:
            (void)lParam;
            return FALSE;
    }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            HMENU menu = GetSystemMenu(hwnd, FALSE);
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenu(menu, MF_STRING, 272, "&Ask...");
            DrawMenuBar(hwnd);
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == 272) {
                int r = DialogBoxIndirectParam(theInstance, &kAsk, hwnd, AskProc, 0);
                if (r == 1 &&
                    MessageBox(hwnd, "Start it?", "Golden", MB_YESNO | MB_ICONQUESTION) == IDYES)
                    WinExec("NOSUCHPROGRAM -x", SW_HIDE);
                return 0;
            }
            break;
        case WM_TIMER:
            MessageBeep(0);
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd, 1);
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(WinTest, GoldenTranscriptOfAScriptedRun) {
    Start("tick 1000\n"
          "wait 2500\n"
          "menu 272\n"
          "type 101 \n"
          "type 101 kino\n"
          "click 1\n"
          "answer yes\n");
    theInstance = inst;
    WNDCLASS wc;
    wc.lpfnWndProc = MainProc;
    wc.hInstance = inst;
    wc.lpszClassName = "Golden";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND main = CreateWindow("Golden", "Golden", WS_MINIMIZE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                             0, 0, inst, nullptr);
    ShowWindow(main, SW_SHOWMINIMIZED);
    SetTimer(main, 1, 1000, nullptr);
    SetCursor(LoadCursor(0, IDC_WAIT));
    SetCursor(LoadCursor(0, IDC_ARROW));
    Loop();
    WinShutdown();
    std::string golden = std::string(KINO_SOURCE_DIR) + "/tests/win/golden/scripted_run.transcript";
    if (getenv("KINO_WIN_GOLDEN_UPDATE")) std::ofstream(golden) << Transcript();
    EXPECT_EQ(Transcript(), ReadFile(golden));
}
