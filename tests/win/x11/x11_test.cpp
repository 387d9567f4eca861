// The X11 journal source and the full-screen question, against a private Xvfb:
// events faked through XTest reach the recorder, and the EWMH properties a
// window manager keeps decide the full-screen answer.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/driver.h"
#include "platform/win/x11/x11_fullscreen.h"
#include "platform/win/x11/x11_record.h"
#include "tests/win/x11/xvfb_server.h"

namespace {

XvfbServer gServer;

class X11 : public testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gServer.Start()) << "Xvfb did not start"; }
    static void TearDownTestSuite() { gServer.Stop(); }
    void SetUp() override {
        ASSERT_FALSE(gServer.display.empty());
        display = XOpenDisplay(gServer.display.c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        X11RecordStop();
        X11FullScreenClose();
        if (display) XCloseDisplay(display);
    }
    Display* display = nullptr;
};

struct Seen {
    std::mutex mutex;
    std::vector<X11InputEvent> events;
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

void Collect(const X11InputEvent& event, void* context) {
    Seen* seen = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->events.push_back(event);
}

bool WaitFor(Seen& seen, size_t count) {
    for (int i = 0; i < 2000 && seen.Count() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return seen.Count() >= count;
}

TEST_F(X11, KeysAndPointerArriveAsInputMessages) {
    Seen seen;
    ASSERT_EQ(X11RecordStart(nullptr, Collect, &seen), X11_RECORD_OK);
    EXPECT_TRUE(X11RecordRunning());
    // Keycodes 38 and 36 are the keys of scan codes 1Eh and 1Ch: A and Enter.
    XTestFakeKeyEvent(display, 38, True, 0);
    XTestFakeKeyEvent(display, 38, False, 0);
    XTestFakeKeyEvent(display, 36, True, 0);
    XTestFakeMotionEvent(display, 0, 100, 200, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XTestFakeButtonEvent(display, 3, True, 0);
    XTestFakeButtonEvent(display, 4, True, 0); // the wheel
    XSync(display, False);
    ASSERT_TRUE(WaitFor(seen, 8)) << "saw " << seen.Count();
    X11RecordStop();
    EXPECT_FALSE(X11RecordRunning());

    struct Want {
        uint16_t message, paramL, paramH;
    };
    const Want wanted[] = {{0x0100, 'A', 0x1E}, {0x0101, 'A', 0x1E}, {0x0100, 0x0D, 0x1C},
                           {0x0200, 100, 200},  {0x0201, 100, 200},  {0x0202, 100, 200},
                           {0x0204, 100, 200},  {0x0200, 100, 200}};
    ASSERT_EQ(seen.events.size(), std::size(wanted));
    for (size_t i = 0; i < std::size(wanted); ++i) {
        EXPECT_EQ(seen.events[i].message, wanted[i].message) << "event " << i;
        EXPECT_EQ(seen.events[i].paramL, wanted[i].paramL) << "event " << i;
        EXPECT_EQ(seen.events[i].paramH, wanted[i].paramH) << "event " << i;
    }
}

TEST_F(X11, NothingArrivesAfterTheStopAndARestartRecordsAgain) {
    Seen seen;
    ASSERT_EQ(X11RecordStart(nullptr, Collect, &seen), X11_RECORD_OK);
    EXPECT_EQ(X11RecordStart(nullptr, Collect, &seen), X11_RECORD_FAILED) << "second start";
    X11RecordStop();
    XTestFakeMotionEvent(display, 0, 5, 5, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen.Count(), 0u);

    ASSERT_EQ(X11RecordStart(nullptr, Collect, &seen), X11_RECORD_OK);
    XTestFakeMotionEvent(display, 0, 6, 6, 0);
    XSync(display, False);
    EXPECT_TRUE(WaitFor(seen, 1));
}

TEST_F(X11, AMissingDisplayIsReported) {
    Seen seen;
    EXPECT_EQ(X11RecordStart(":4095", Collect, &seen), X11_RECORD_NO_DISPLAY);
    EXPECT_FALSE(X11RecordRunning());
}

// A window with the given EWMH state and process id, made the active one.
Window Activate(Display* d, bool fullScreen, long pid) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom states[2] = {XInternAtom(d, "_NET_WM_STATE_ABOVE", False),
                      XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), fullScreen ? 2 : 1);
    if (pid > 0)
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
    XSync(d, False);
    return w;
}

TEST_F(X11, TheActiveWindowDecidesFullScreen) {
    // No window manager has named an active window yet.
    EXPECT_FALSE(X11ActiveWindowFullScreen(nullptr, 0));

    const int started[] = {4242, 777};
    Window plain = Activate(display, false, 777);
    EXPECT_FALSE(X11ActiveWindowFullScreen(started, 2)) << "not full screen";

    Window film = Activate(display, true, 31337);
    EXPECT_TRUE(X11ActiveWindowFullScreen(nullptr, 0));
    EXPECT_TRUE(X11ActiveWindowFullScreen(started, 2)) << "a program not started here";

    Window player = Activate(display, true, 777);
    EXPECT_FALSE(X11ActiveWindowFullScreen(started, 2)) << "the started player";
    EXPECT_TRUE(X11ActiveWindowFullScreen(started, 1)) << "its pid not among the started";

    Window unknown = Activate(display, true, 0);
    EXPECT_TRUE(X11ActiveWindowFullScreen(started, 2)) << "full screen without a pid";

    // The active window gone while it is still named: an X error, answered false.
    XDestroyWindow(display, unknown);
    XSync(display, False);
    EXPECT_FALSE(X11ActiveWindowFullScreen(started, 2));
    XDestroyWindow(display, plain);
    XDestroyWindow(display, film);
    XDestroyWindow(display, player);
}

// The whole road under a display: the qt driver (offscreen) with the X11
// recorder as the journal source, hooks installed through the core.
class X11Journal : public X11 {
  protected:
    void SetUp() override {
        X11::SetUp();
        char pattern[] = "/tmp/kino_winx11_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KINO_WIN_DRIVER", "qt", 1);
        // No session bus here: none is to be started for the test either.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        static char name[] = "x11_test";
        static char* argv[] = {name, nullptr};
        ASSERT_NE(WinStartup(1, argv, "X11JournalTest"), 0);
    }
    void TearDown() override {
        WinShutdown();
        std::string command = "rm -rf '" + runtime + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << runtime;
        X11::TearDown();
    }
    std::string runtime;
};

std::mutex gHookMutex;
std::vector<EVENTMSG> gHooked;
HOOKPROC gNextHook = nullptr;

LRESULT CALLBACK RecordHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        std::lock_guard<std::mutex> lock(gHookMutex);
        gHooked.push_back(*reinterpret_cast<const EVENTMSG*>(lParam));
    }
    return DefHookProc(code, wParam, lParam, &gNextHook);
}

size_t HookedCount() {
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gHooked.size();
}

TEST_F(X11Journal, DesktopInputReachesTheHookWithTheTickCount) {
    ASSERT_TRUE(WinJournalAvailable());
    gHooked.clear();
    gNextHook = SetWindowsHook(WH_JOURNALRECORD, RecordHook);
    const DWORD before = GetTickCount();
    XTestFakeKeyEvent(display, 38, True, 0);
    XTestFakeMotionEvent(display, 0, 300, 200, 0);
    XSync(display, False);
    for (int i = 0; i < 2000 && HookedCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const DWORD after = GetTickCount();
    EXPECT_TRUE(UnhookWindowsHook(WH_JOURNALRECORD, RecordHook));
    std::lock_guard<std::mutex> lock(gHookMutex);
    ASSERT_EQ(gHooked.size(), 2u);
    EXPECT_EQ(gHooked[0].message, WM_KEYDOWN);
    EXPECT_EQ(gHooked[0].paramL, 'A');
    EXPECT_EQ(gHooked[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(gHooked[1].paramL, 300);
    EXPECT_EQ(gHooked[1].paramH, 200);
    for (const EVENTMSG& e : gHooked) {
        EXPECT_GE(DWORD(e.time - before), 0u);
        EXPECT_LE(DWORD(e.time - before), DWORD(after - before));
    }
}

TEST_F(X11Journal, AFullScreenWindowHoldsScreenSavingOffUnlessThisProgramStartedIt) {
    EXPECT_FALSE(WinScreenSaveHeldOff());
    const UINT started = WinExec("sleep 30", SW_HIDE);
    ASSERT_GT(started, 32u);
    const int pid = WinProgramProcessId(started);
    ASSERT_GT(pid, 0);

    Window other = Activate(display, true, long(getpid()));
    EXPECT_TRUE(WinScreenSaveHeldOff()) << "a film of another program";
    Window player = Activate(display, true, long(pid));
    EXPECT_FALSE(WinScreenSaveHeldOff()) << "the program started here";
    Window plain = Activate(display, false, long(getpid()));
    EXPECT_FALSE(WinScreenSaveHeldOff()) << "not full screen";

    kill(pid, SIGTERM);
    XDestroyWindow(display, other);
    XDestroyWindow(display, player);
    XDestroyWindow(display, plain);
}

} // namespace
