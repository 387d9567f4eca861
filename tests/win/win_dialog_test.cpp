#include <string>
#include <vector>

#include "tests/win/win_fixture.h"

namespace {

std::vector<std::string> commands;
LPARAM initParam = 0;

// A dialog like a small preferences box: edit 100, OK 1 (default), Cancel 2.
const DLGITEMTEMPLATE kItems[] = {
    {.className = "STATIC", .id = -1, .text = "&Minutes:", .x = 4, .y = 4, .cx = 60, .cy = 12},
    {.className = "EDIT",
     .id = 100,
     .text = "",
     .x = 64,
     .y = 4,
     .cx = 20,
     .cy = 12,
     .style = WS_BORDER | WS_TABSTOP | ES_UPPERCASE},
    {.className = "BUTTON",
     .id = 1,
     .text = "&Ok",
     .x = 8,
     .y = 20,
     .cx = 32,
     .cy = 12,
     .style = BS_DEFPUSHBUTTON | WS_TABSTOP},
    {.className = "BUTTON",
     .id = 2,
     .text = "&Cancel",
     .x = 48,
     .y = 20,
     .cx = 32,
     .cy = 12,
     .style = BS_PUSHBUTTON | WS_TABSTOP},
};
const DLGTEMPLATE kDialog = {.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                             .x = 7,
                             .y = 20,
                             .cx = 88,
                             .cy = 36,
                             .caption = "Preferences",
                             .items = kItems,
                             .itemCount = 4};

BOOL CALLBACK PrefProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            initParam = lParam;
            SetDlgItemInt(dlg, 100, UINT(LOWORD(DWORD(lParam))), FALSE);
            return TRUE;
        case WM_COMMAND: {
            commands.push_back(std::to_string(wParam) + "/" +
                               std::to_string(HIWORD(DWORD(lParam))));
            if (wParam == 1 && HIWORD(DWORD(lParam)) == 0) {
                BOOL ok = FALSE;
                UINT v = GetDlgItemInt(dlg, 100, &ok, FALSE);
                if (!ok || v == 0)
                    MessageBox(dlg, "Invalid value for minutes.", "IdleReel", MB_OK);
                else
                    EndDialog(dlg, int(v));
            } else if (wParam == 2 && HIWORD(DWORD(lParam)) == 0) {
                EndDialog(dlg, -1);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

} // namespace

class WinDialogTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        commands.clear();
    }
};

TEST_F(WinDialogTest, ModalDialogResultsFromTheScript) {
    // What the user does, and what DialogBoxParam answers (16 bits: 65535 is -1).
    struct {
        const char* script;
        int result;
    } const cases[] = {
        {"click 1\n", 5},
        {"type 100 12\nclick 1\n", 12},
        {"type 100 65535\nclick 1\n", -1},
        {"type 100 65536\nclick 1\nanswer ok\ntype 100 7\nkey enter\n", 7},
        {"click 2\n", -1},
        {"close\n", -1},
        {"type 100 9\nkey esc\n", -1},
        {"", -1}, // the script's end closes the dialog
    };
    for (const auto& c : cases) {
        Start(c.script);
        ASSERT_TRUE(WinAddDialogResource(inst, "Preferences", &kDialog));
        EXPECT_EQ(DialogBoxParam(inst, "PREFERENCES", 0, PrefProc, 5), c.result) << c.script;
        EXPECT_EQ(initParam, 5);
        WinShutdown();
    }
}

TEST_F(WinDialogTest, TranscriptShowsTheDialogAndTheMessageBox) {
    Start("type 100 abc\nclick 1\nanswer ok\nclick 2\n");
    WinAddDialogResource(inst, MAKEINTRESOURCE(2), &kDialog);
    EXPECT_EQ(DialogBoxParam(inst, "#2", 0, PrefProc, 5), -1);
    std::string t = Transcript();
    // 7,20 du at the system font's 8 x 16 base units are 14,40 px; 88 x 36 du are 176 x 72.
    EXPECT_NE(t.find("dialog 0x"), std::string::npos) << t;
    EXPECT_NE(t.find("\"Preferences\" at 14,40 size 176x72 modal"), std::string::npos) << t;
    EXPECT_NE(t.find("control 100 EDIT \"5\" at 128,8 size 40x24 enabled border uppercase"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("control 1 BUTTON \"&Ok\" at 16,40 size 64x24 enabled default"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("text 0x"), std::string::npos);
    EXPECT_NE(t.find("\"ABC\""), std::string::npos) << "ES_UPPERCASE applies to typing";
    EXPECT_NE(
        t.find(
            "messagebox \"Invalid value for minutes.\" caption \"IdleReel\" buttons ok icon none"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find("answer ok"), std::string::npos);
    EXPECT_NE(t.find("dialog-end 0x"), std::string::npos);
}

TEST_F(WinDialogTest, OwnerIsDisabledWhileTheDialogRuns) {
    Start("click 2\n");
    WinAddDialogResource(inst, "Preferences", &kDialog);
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Owner";
    RegisterClass(&wc);
    HWND owner = CreateWindow("Owner", "", WS_SYSMENU, 0, 0, 0, 0, 0, 0, inst, nullptr);
    static bool ownerEnabledInside = true;
    static HWND theOwner = 0;
    theOwner = owner;
    auto proc = [](HWND dlg, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        if (msg == WM_INITDIALOG) ownerEnabledInside = IsWindowEnabled(theOwner);
        return PrefProc(dlg, msg, w, l);
    };
    EXPECT_EQ(DialogBoxParam(inst, "Preferences", owner, proc, 5), -1);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WinDialogTest, GetDlgItemIntTable) {
    Start("");
    HWND dlg = CreateDialogIndirectParam(inst, &kDialog, 0, nullptr, 0);
    ASSERT_NE(dlg, 0);
    struct {
        const char* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    } const cases[] = {
        {"", FALSE, FALSE, 0},
        {"0", FALSE, TRUE, 0},
        {"-1", FALSE, FALSE, 0},
        {"abc", FALSE, FALSE, 0},
        {"12x", FALSE, FALSE, 0},
        {" 42 ", FALSE, TRUE, 42},
        {"65535", FALSE, TRUE, 65535},
        {"65536", FALSE, FALSE, 0},
        {"-1", TRUE, TRUE, 0xFFFF},
        {"32768", TRUE, FALSE, 0},
        {"99999999999", FALSE, FALSE, 0},
    };
    for (const auto& c : cases) {
        SetDlgItemText(dlg, 100, c.text);
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 100, &translated, c.isSigned), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }
}

TEST_F(WinDialogTest, ModelessDialogGetsCommandsFromAPumpAndAnEditLimit) {
    Start("type 100 123456\nclick 2\n");
    DLGTEMPLATE hidden = kDialog;
    hidden.style &= ~WS_VISIBLE;
    static std::vector<std::string> seen;
    seen.clear();
    auto proc = [](HWND, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        if (msg == WM_COMMAND)
            seen.push_back(std::to_string(w) + "/" + std::to_string(HIWORD(DWORD(l))));
        if (msg == WM_SHOWWINDOW) seen.push_back("show " + std::to_string(w));
        return msg == WM_COMMAND;
    };
    HWND dlg = CreateDialogIndirectParam(inst, &hidden, 0, proc, 0);
    ASSERT_NE(dlg, 0);
    EXPECT_FALSE(IsWindowVisible(dlg));
    SendDlgItemMessage(dlg, 100, EM_LIMITTEXT, 4, 0);
    ShowWindow(dlg, SW_SHOW);
    MSG m;
    for (int i = 0; i < 4; ++i)
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    char text[16];
    GetDlgItemText(dlg, 100, text, sizeof text);
    EXPECT_STREQ(text, "1234");
    EXPECT_EQ(seen, (std::vector<std::string>{"show 1", "100/768", "2/0"}));
    EXPECT_TRUE(DestroyWindow(dlg));
}

TEST_F(WinDialogTest, MessageBoxAnswersAndRefusals) {
    struct {
        UINT type;
        const char* script;
        int answer;
    } const cases[] = {
        {MB_OK | MB_ICONINFORMATION, "answer ok\n", IDOK},
        {MB_YESNO | MB_ICONQUESTION, "answer yes\n", IDYES},
        {MB_YESNO | MB_ICONQUESTION, "answer no\n", IDNO},
        {MB_RETRYCANCEL, "answer retry\n", IDRETRY},
        {MB_RETRYCANCEL, "answer cancel\n", IDCANCEL},
        {MB_YESNO, "answer ok\nanswer yes\n", IDYES}, // no OK button: the line is refused
        {MB_YESNO, "", IDNO},                         // the script's end closes it
        {MB_RETRYCANCEL, "close\n", IDCANCEL},
    };
    for (const auto& c : cases) {
        Start(c.script);
        EXPECT_EQ(MessageBox(0, "Text", "Install", c.type), c.answer) << c.script;
        WinShutdown();
    }
}

TEST_F(WinDialogTest, BadScriptLinesAndTemplatesAreRefusedNotFatal) {
    Start("type\nclick 999\nanswer yes\nfrobnicate 3\nwait -5\nmenu x\nkey\nclose\n");
    const DLGITEMTEMPLATE unknown[] = {{.className = "NoSuchClass", .id = 5}};
    DLGTEMPLATE bad = kDialog;
    bad.items = unknown;
    bad.itemCount = 1;
    EXPECT_EQ(DialogBoxIndirectParam(inst, &bad, 0, PrefProc, 0), -1);
    DLGTEMPLATE none = kDialog;
    none.items = nullptr;
    none.itemCount = 3;
    EXPECT_EQ(DialogBox(inst, "Nothing", 0, PrefProc), -1);
    EXPECT_EQ(DialogBoxIndirectParam(inst, nullptr, 0, PrefProc, 0), -1);
    // A dialog without controls or procedure still runs; the script's odd lines
    // pass it by, and as nothing ends it, the end of the script finally quits.
    EXPECT_EQ(DialogBoxIndirectParam(inst, &none, 0, nullptr, 0), 0);
    std::string t = Transcript();
    EXPECT_NE(t.find("! no control 999"), std::string::npos) << t;
    EXPECT_NE(t.find("! no message box"), std::string::npos) << t;
    EXPECT_NE(t.find("! unknown line 4"), std::string::npos) << t;
    EXPECT_NE(t.find("! bad line 5"), std::string::npos) << t;
    EXPECT_NE(t.find("end stuck"), std::string::npos) << t;
    char buf[4] = "abc";
    EXPECT_EQ(GetWindowText(0x7777, buf, 0), 0);
    EXPECT_EQ(GetDlgItemText(0x7777, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(MessageBox(0, "x", "y", 0x000F), 0) << "no such button set";
}

TEST_F(WinDialogTest, DestroyingTheOwnerOfAnOpenMessageBoxClosesIt) {
    Start("wait 1000\n");
    static HWND owner = 0;
    WNDCLASS wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_TIMER) DestroyWindow(hwnd);
        return DefWindowProc(hwnd, msg, w, l);
    };
    wc.lpszClassName = "Doomed";
    RegisterClass(&wc);
    owner = CreateWindow("Doomed", "", WS_SYSMENU, 0, 0, 0, 0, 0, 0, inst, nullptr);
    SetTimer(owner, 1, 500, nullptr);
    EXPECT_EQ(MessageBox(owner, "Going?", "Box", MB_YESNO), IDNO);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(MessageBox(0, "Still here", "Box", MB_OK), IDOK); // the script's end closes it
}
