#include <string>
#include <vector>

#include "tests/win/win_fixture.h"

namespace {

std::vector<std::string> events;
void* createParam = nullptr;

std::string Event(const char* what, WPARAM w = 0, LPARAM l = 0) {
    return std::string(what) + " " + std::to_string(w) + " " + std::to_string(l);
}

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE:
            events.push_back("nccreate");
            createParam = reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams;
            break;
        case WM_CREATE:
            events.push_back("create");
            return 0;
        case WM_DESTROY:
            events.push_back("destroy");
            PostQuitMessage(7);
            return 0;
        case WM_CLOSE:
            events.push_back("close");
            break;
        case WM_TIMER:
            events.push_back(Event("timer", wParam, LPARAM(GetTickCount())));
            return 0;
        case WM_USER:
            events.push_back(Event("user", wParam, lParam));
            return 42;
        case WM_SYSCOMMAND:
            events.push_back(Event("syscommand", wParam));
            break;
        case WM_QUERYOPEN:
            events.push_back("queryopen");
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

ATOM RegisterRecordClass(HINSTANCE inst, const char* name = "Recorder", int extra = 4) {
    WNDCLASS wc;
    wc.lpfnWndProc = RecordProc;
    wc.cbWndExtra = extra;
    wc.hInstance = inst;
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}

} // namespace

class WinCoreTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        events.clear();
    }
};

TEST_F(WinCoreTest, CreateSendsNcCreateThenCreateWithTheParameter) {
    Start("");
    ASSERT_NE(RegisterRecordClass(inst), 0);
    EXPECT_EQ(RegisterRecordClass(inst, "RECORDER"), 0) << "class names ignore case";
    int param = 5;
    HWND w = CreateWindow("recorder", "Title", WS_OVERLAPPED | WS_SYSMENU, 0, 0, 10, 10, 0, 0, inst,
                          &param);
    ASSERT_NE(w, 0);
    EXPECT_EQ(createParam, &param);
    EXPECT_EQ(events, (std::vector<std::string>{"nccreate", "create"}));
    char text[16];
    EXPECT_EQ(GetWindowText(w, text, sizeof text), 5);
    EXPECT_STREQ(text, "Title");
    EXPECT_EQ(FindWindow("RECORDER", nullptr), w);
    EXPECT_EQ(FindWindow("Nothing", nullptr), 0);
    // Window words: two 16-bit words in 4 extra bytes, outside ones read 0.
    EXPECT_EQ(SetWindowWord(w, 0, 0x1234), 0);
    EXPECT_EQ(SetWindowWord(w, 2, 0xABCD), 0);
    EXPECT_EQ(GetWindowWord(w, 0), 0x1234);
    EXPECT_EQ(GetWindowLong(w, 0), LONG(0xABCD1234));
    EXPECT_EQ(GetWindowWord(w, 4), 0);
    EXPECT_EQ(SetWindowWord(w, 3, 1), 0);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(events.back(), "destroy");
}

TEST_F(WinCoreTest, QueueFiltersByWindowAndRange) {
    Start("");
    RegisterRecordClass(inst);
    HWND a = CreateWindow("Recorder", "a", 0, 0, 0, 1, 1, 0, 0, inst, nullptr);
    HWND b = CreateWindow("Recorder", "b", 0, 0, 0, 1, 1, 0, 0, inst, nullptr);
    PostMessage(a, WM_USER, 1, 0);
    PostMessage(b, WM_USER + 1, 2, 0);
    PostMessage(a, WM_USER + 2, 3, 0);
    MSG m;
    EXPECT_TRUE(PeekMessage(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2);
    EXPECT_TRUE(PeekMessage(&m, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3);
    EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_TRUE(GetMessage(&m, a, 0, 0));
    EXPECT_EQ(m.wParam, 1);
    EXPECT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.hwnd, b);
    PostQuitMessage(3);
    EXPECT_FALSE(GetMessage(&m, a, WM_USER, WM_USER)) << "WM_QUIT passes every filter";
    EXPECT_EQ(m.wParam, 3);
    EXPECT_EQ(SendMessage(a, WM_USER, 9, 8), 42);
    events.clear();
    SendMessage(HWND_BROADCAST, WM_USER, 1, 1);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0));
}

TEST_F(WinCoreTest, WaitFiresEachTimerAtItsTick) {
    Start("wait 3500\n");
    RegisterRecordClass(inst);
    HWND w = CreateWindow("Recorder", "", WS_SYSMENU, 0, 0, 1, 1, 0, 0, inst, nullptr);
    ASSERT_EQ(SetTimer(w, 1, 1000, nullptr), 1);
    EXPECT_EQ(Loop(), 7); // the script's end closes the window
    std::vector<std::string> timers;
    for (const std::string& e : events)
        if (e.compare(0, 5, "timer") == 0) timers.push_back(e);
    EXPECT_EQ(timers, (std::vector<std::string>{"timer 1 1000", "timer 1 2000", "timer 1 3000"}));
    EXPECT_NE(Transcript().find("timer 0x"), std::string::npos);
}

TEST_F(WinCoreTest, NoTimerWhenNoneCanBeHad) {
    Start("timers 1\n");
    RegisterRecordClass(inst);
    HWND w = CreateWindow("Recorder", "", 0, 0, 0, 1, 1, 0, 0, inst, nullptr);
    EXPECT_EQ(SetTimer(w, 1, 1000, nullptr), 1);
    EXPECT_EQ(SetTimer(w, 1, 500, nullptr), 1) << "restarting the same timer needs no new one";
    EXPECT_EQ(SetTimer(w, 2, 1000, nullptr), 0);
    EXPECT_EQ(SetTimer(0x7777, 3, 1000, nullptr), 0);
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
    EXPECT_NE(Transcript().find("failed"), std::string::npos);
}

TEST_F(WinCoreTest, TickCountWrapsAndTimersKeepGoing) {
    Start("tick 4294966796\nwait 1500\n");
    EXPECT_EQ(GetTickCount(), 4294966796u);
    RegisterRecordClass(inst);
    HWND w = CreateWindow("Recorder", "", WS_SYSMENU, 0, 0, 1, 1, 0, 0, inst, nullptr);
    SetTimer(w, 1, 1000, nullptr);
    Loop();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], "timer 1 500") << "4294966796 + 1000 wraps to 500";
    EXPECT_EQ(GetTickCount(), 1000u);
}

TEST_F(WinCoreTest, SystemMenuCommandsAndTheWindowThatStaysMinimised) {
    Start("menu 272\nrestore\nmenu 61536\n");
    RegisterRecordClass(inst);
    HWND w = CreateWindow("Recorder", "Main", WS_MINIMIZE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, 0,
                          0, inst, nullptr);
    HMENU menu = GetSystemMenu(w, FALSE);
    ASSERT_NE(menu, 0);
    int before = GetMenuItemCount(menu);
    EXPECT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenu(menu, MF_STRING, 272, "&Preferences..."));
    EXPECT_EQ(GetMenuItemCount(menu), before + 2);
    DrawMenuBar(w);
    ShowWindow(w, SW_SHOWMINIMIZED);
    EXPECT_EQ(Loop(), 7);
    auto has = [&](const char* e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    EXPECT_TRUE(has("syscommand 272 0"));
    EXPECT_TRUE(has("queryopen"));
    EXPECT_TRUE(has("syscommand 61536 0")); // SC_CLOSE
    EXPECT_TRUE(has("close"));
    std::string t = Transcript();
    EXPECT_NE(t.find("item 272 \"&Preferences...\""), std::string::npos) << t;
    EXPECT_NE(t.find("show 0x"), std::string::npos);
}

TEST_F(WinCoreTest, AtomsAreCountedAndCaseBlind) {
    Start("");
    ATOM a = GlobalAddAtom("PROGMAN");
    ASSERT_GE(a, 0xC000);
    EXPECT_EQ(GlobalAddAtom("progman"), a);
    char name[16];
    EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 7u);
    EXPECT_STREQ(name, "PROGMAN");
    EXPECT_EQ(GlobalGetAtomName(a, name, 4), 3u);
    EXPECT_STREQ(name, "PRO");
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("PROGMAN"), a);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("PROGMAN"), 0);
    EXPECT_EQ(GlobalDeleteAtom(a), a);
    EXPECT_EQ(GlobalAddAtom(""), 0);
}

TEST_F(WinCoreTest, GlobalMemoryAndItsFailureHook) {
    Start("");
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 65535);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 65535u);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    p[65534] = 'x';
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    WinGlobalFailAfter(1);
    HGLOBAL first = GlobalAlloc(GMEM_FIXED, 10);
    EXPECT_NE(first, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 10), 0);
    WinGlobalFailAfter(-1);
    EXPECT_NE(GlobalAlloc(GMEM_FIXED, 10), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0x7FFFFFFF), 0);
}

TEST_F(WinCoreTest, StringResourcesAndFormatting) {
    Start("");
    ASSERT_TRUE(WinAddStringResource(inst, 1003, "Drive %c: contains %ldK of free disk space."));
    char text[200], out[200];
    EXPECT_EQ(LoadString(inst, 9999, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_GT(LoadString(inst, 1003, text, sizeof text), 0);
    wsprintf(out, text, 'C', LONG(1234567), 0);
    EXPECT_STREQ(out, "Drive C: contains 1234567K of free disk space.");
    struct {
        const char* format;
        const char* expected;
    } const cases[] = {{"%s at %s", "a at b"},
                       {"[%5s]", "[    a]"},
                       {"[%-3s]", "[a  ]"},
                       {"100%%", "100%"},
                       {"%.1s", "a"}};
    for (const auto& c : cases) {
        wsprintf(out, c.format, "a", "b");
        EXPECT_STREQ(out, c.expected) << c.format;
    }
    wsprintf(out, "%04d|%x|%u", 42, 255u, 65535u);
    EXPECT_STREQ(out, "0042|ff|65535");
}

TEST_F(WinCoreTest, ScriptEndClosesTheMainWindowAndAQuietProgramEnds) {
    Start("# nothing but a comment\n");
    RegisterRecordClass(inst);
    CreateWindow("Recorder", "Main", WS_SYSMENU, 0, 0, 0, 0, 0, 0, inst, nullptr);
    EXPECT_EQ(Loop(), 7);
    EXPECT_NE(Transcript().find("end: closing the main window"), std::string::npos);
}

TEST_F(WinCoreTest, QuitComesBeforeADueTimerAndAfterPostedMessages) {
    Start("wait 1000\n");
    RegisterRecordClass(inst);
    HWND w = CreateWindow("Recorder", "", 0, 0, 0, 1, 1, 0, 0, inst, nullptr);
    SetTimer(w, 1, 1000, nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)); // carries out the wait: the timer is due
    PostMessage(w, WM_USER, 1, 0);
    PostQuitMessage(0);
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.time, 1000u);
}

TEST_F(WinCoreTest, PaintingRecordsItsOperationsForTheDriver) {
    Start("");
    WNDCLASS wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{0, 0, 50, 10};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, blue);
        DeleteObject(blue);
        FrameRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        SetTextColor(dc, RGB(255, 255, 255));
        DrawText(dc, "3/5", -1, &r, DT_CENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    };
    wc.lpszClassName = "meterish";
    RegisterClass(&wc);
    HWND w = CreateWindow("meterish", "", 0, 0, 0, 100, 10, 0, 0, inst, nullptr);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    int n = 0;
    const WinPaintOp* ops = WinGetPaintOps(w, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ops[0].kind, WIN_PAINT_FILL);
    EXPECT_EQ(ops[0].color, RGB(0, 0, 255));
    EXPECT_EQ(ops[1].kind, WIN_PAINT_FRAME);
    EXPECT_EQ(ops[1].color, RGB(0, 0, 0));
    EXPECT_EQ(ops[2].kind, WIN_PAINT_TEXT);
    EXPECT_STREQ(ops[2].text, "3/5");
    EXPECT_EQ(ops[2].color, RGB(255, 255, 255));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_REMOVE)) << "painted: nothing left";
    EXPECT_EQ(GetStockObject(BLACK_BRUSH), GetStockObject(BLACK_BRUSH));
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH)));
}
