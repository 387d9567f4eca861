// DDE with a window of another program.
#include <string>

#include "tests/win/win_fixture.h"

namespace {

HWND partner = 0;
int acks = 0;

LRESULT CALLBACK ClientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DDE_ACK) {
        ++acks;
        if (!partner) partner = wParam;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int Execute(HWND client, const char* text, HGLOBAL* sent, HGLOBAL* answered,
            UINT msg = WM_DDE_EXECUTE) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(strlen(text) + 1));
    strcpy(static_cast<char*>(GlobalLock(block)), text);
    GlobalUnlock(block);
    *sent = block;
    EXPECT_TRUE(PostMessage(partner, msg, client, MAKELPARAM(0, block)));
    MSG m;
    EXPECT_TRUE(GetMessage(&m, client, WM_DDE_ACK, WM_DDE_ACK));
    *answered = HIWORD(DWORD(m.lParam));
    GlobalFree(block);
    return (LOWORD(DWORD(m.lParam)) & DDE_FACK) ? 1 : 0;
}

} // namespace

TEST_F(WinTest, DdeConversationWithAnotherProgram) {
    partner = 0;
    acks = 0;
    Start("");
    std::string server = std::string(KINO_BIN_DIR) + "/win_dde_server";
    UINT started = WinExec(server.c_str(), SW_SHOWNORMAL);
    ASSERT_GT(started, 32u);
    EXPECT_NE(FindWindow("TestServer", nullptr), 0) << "the other program's window is found";

    WNDCLASS wc;
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = "DDEClient";
    RegisterClass(&wc);
    HWND client = CreateWindow("DDEClient", "", 0, 0, 0, 0, 0, 0, 0, inst, nullptr);
    ATOM app = GlobalAddAtom("TESTAPP");
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, client, MAKELPARAM(app, app));
    GlobalDeleteAtom(app);
    ASSERT_NE(partner, 0) << "the server answered during the broadcast";
    EXPECT_EQ(acks, 1);
    EXPECT_TRUE(IsWindow(partner));

    HGLOBAL sent = 0, answered = 0;
    EXPECT_EQ(Execute(client, "[do(ok)]", &sent, &answered), 1);
    EXPECT_EQ(answered, sent) << "the acknowledgement names the block that was sent";
    EXPECT_EQ(Execute(client, "[do(no)]", &sent, &answered), 0);
    EXPECT_EQ(Execute(client, "poked ok", &sent, &answered, WM_DDE_POKE), 1);
    EXPECT_EQ(answered, sent);

    PostMessage(partner, WM_DDE_TERMINATE, client, 0);
    MSG m;
    EXPECT_TRUE(GetMessage(&m, client, WM_DDE_TERMINATE, WM_DDE_TERMINATE));
    for (int i = 0; i < 500 && !WinProgramEnded(started); ++i)
        usleep(10000);
    EXPECT_TRUE(WinProgramEnded(started));
}
