// How long a desktop input event takes to reach a journal-record hook: a
// private Xvfb, the qt driver (offscreen) with the X11 recorder, and a hook
// that notes the moment it is called. Two sources of events: XTest requests
// made here (what xdotool sends, timed from just before the request), and
// real xdotool runs (timed from the X server's own event time, so that the
// program's start-up is not counted). Prints median, 99th percentile and worst.
// Usage: journal_delay_bench [events] [xdotool runs]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/driver.h"
#include "tests/win/x11/xvfb_server.h"

namespace {

std::atomic<int> gCalls{0};
std::atomic<int64_t> gLastCallUs{0};

int64_t MonotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

HOOKPROC gNext = nullptr;
LRESULT CALLBACK NoteCall(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        gLastCallUs = MonotonicUs();
        ++gCalls;
    }
    return DefHookProc(code, wParam, lParam, &gNext);
}

bool WaitForCall(int before) {
    for (int i = 0; i < 20000 && gCalls.load() == before; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return gCalls.load() != before;
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-34s no events arrived\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    std::printf("%-34s %5zu events  median %.3f ms  p99 %.3f ms  worst %.3f ms\n", what, ms.size(),
                median, p99, ms.back());
}

} // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
    XvfbServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "journal_delay_bench: Xvfb did not start\n");
        return 1;
    }
    char runtime[] = "/tmp/kino_journal_bench_XXXXXX";
    if (!mkdtemp(runtime)) return 1;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KINO_WIN_DRIVER", "qt", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    static char name[] = "journal_delay_bench";
    static char* args[] = {name, nullptr};
    if (!WinStartup(1, args, "JournalBench") || !WinJournalAvailable()) {
        std::fprintf(stderr, "journal_delay_bench: no journal source\n");
        return 1;
    }
    gNext = SetWindowsHook(WH_JOURNALRECORD, NoteCall);

    Display* d = XOpenDisplay(server.display.c_str());
    std::vector<double> xtest;
    for (int i = 0; i < events; ++i) {
        const int before = gCalls.load();
        const int64_t sent = MonotonicUs();
        XTestFakeMotionEvent(d, 0, 10 + i % 500, 10 + (i / 500) % 500, 0);
        XSync(d, False);
        if (WaitForCall(before)) xtest.push_back(double(gLastCallUs.load() - sent) / 1000.0);
    }

    // Xvfb stamps events with its monotonic clock in milliseconds; the event's
    // time is read back from the pointer's last motion on a watching window.
    std::vector<double> xdotool;
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, PointerMotionMask);
    for (int i = 0; i < runs; ++i) {
        const int before = gCalls.load();
        const std::string x = std::to_string(20 + i % 400), y = std::to_string(30 + i % 300);
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("xdotool", "xdotool", "mousemove", x.c_str(), y.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        if (!WaitForCall(before)) {
            waitpid(pid, &status, 0);
            continue;
        }
        const int64_t called = gLastCallUs.load();
        waitpid(pid, &status, 0);
        XEvent ev;
        Time serverTime = 0;
        XSync(d, False);
        while (XCheckMaskEvent(d, PointerMotionMask, &ev))
            serverTime = ev.xmotion.time;
        if (serverTime == 0) continue;
        // The server's time is whole milliseconds of CLOCK_MONOTONIC (cut to 32 bits).
        const int64_t calledMs = called / 1000;
        const double delay = double(uint32_t(uint32_t(calledMs) - uint32_t(serverTime))) +
                             double(called % 1000) / 1000.0;
        if (delay < 10000) xdotool.push_back(delay);
    }
    XCloseDisplay(d);
    UnhookWindowsHook(WH_JOURNALRECORD, NoteCall);
    WinShutdown();
    std::string rm = std::string("rm -rf '") + runtime + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", runtime);

    Report("XTest request -> hook call", xtest);
    Report("xdotool event (server time) -> hook", xdotool);
    return 0;
}
