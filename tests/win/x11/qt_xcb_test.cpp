// The qt driver on a real X server (a private Xvfb with a window manager),
// driven by xdotool as a person would: typing into a modal dialog, Enter,
// and a message box over the dialog, answered with Enter too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win/driver.h"
#include "tests/win/x11/xvfb_server.h"

namespace {

// Runs a command through the shell in the background; answers its pid.
pid_t Spawn(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the test, however that ends
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::string gTyped;
int gBoxAnswer = 0;

BOOL CALLBACK MinutesProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    if (wParam == IDOK && HIWORD(DWORD(lParam)) == 0) {
        char text[32] = {};
        GetDlgItemText(dlg, 100, text, sizeof text);
        gTyped = text;
        // A box over the modal dialog, owned by it, as the blanker shows one.
        gBoxAnswer = MessageBox(dlg, "Invalid value for minutes.", "IdleReel", MB_OK);
        EndDialog(dlg, 1);
    } else if (wParam == IDCANCEL && HIWORD(DWORD(lParam)) == 0) {
        EndDialog(dlg, 2);
    }
    return TRUE;
}

const DLGITEMTEMPLATE kItems[] = {
    {"STATIC", -1, "&Minutes til blank:", 4, 4, 60, 12, SS_LEFT},
    {"EDIT", 100, "", 64, 4, 20, 12, WS_BORDER | WS_TABSTOP},
    {"BUTTON", 1, "&Ok", 8, 20, 32, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", 2, "&Cancel", 48, 20, 32, 12, BS_PUSHBUTTON | WS_TABSTOP},
};
const DLGTEMPLATE kDialog = {
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
    .x = 7,
    .y = 20,
    .cx = 88,
    .cy = 36,
    .caption = "Preferences",
    .items = kItems,
    .itemCount = 4,
};

TEST(QtOnX11, TypingEnterAndABoxOverAModalDialogUnderAWindowManager) {
    // A stalled round trip would hang the test: end it loudly instead.
    alarm(60);
    XvfbServer server;
    ASSERT_TRUE(server.Start("800x600x24")) << "Xvfb did not start";
    const pid_t wm = Spawn("exec matchbox-window-manager -use_titlebar no >/dev/null 2>&1");
    usleep(300000);
    char pattern[] = "/tmp/kino_winxcb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("XDG_RUNTIME_DIR", pattern, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("KINO_WIN_DRIVER", "qt", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1); // none to be started for the test
    static char name[] = "qt_xcb_test";
    static char* argv[] = {name, nullptr};
    const HINSTANCE instance = WinStartup(1, argv, "QtXcbTest");
    ASSERT_NE(instance, 0);
    ASSERT_STREQ(WinCurrentDriver()->name, "qt");

    // The person: waits for the dialog, types, presses Enter on it and on the box.
    const pid_t person = Spawn("for i in $(seq 50); do xdotool search --name '^Preferences$' "
                               ">/dev/null 2>&1 && break; sleep 0.1; done; sleep 0.3; "
                               "xdotool type 42; xdotool key Return; "
                               "for i in $(seq 50); do xdotool search --name '^IdleReel$' "
                               ">/dev/null 2>&1 && break; sleep 0.1; done; sleep 0.3; "
                               "xdotool key Return");
    const int result = DialogBoxIndirectParam(instance, &kDialog, 0, MinutesProc, 0);
    End(person);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gTyped, "42");
    EXPECT_EQ(gBoxAnswer, IDOK);

    WinShutdown();
    End(wm);
    server.Stop();
    alarm(0);
    std::string command = std::string("rm -rf '") + pattern + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
