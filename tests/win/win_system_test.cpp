// Hooks, modules, program start, the single instance, the path parser and
// the free space of a drive.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/win/win_fixture.h"

namespace {

std::vector<std::string> hookCalls;
HOOKPROC nextOfA = nullptr;
HOOKPROC nextOfB = nullptr;

LRESULT CALLBACK HookA(int code, WPARAM wParam, LPARAM lParam) {
    auto* e = reinterpret_cast<EVENTMSG*>(lParam);
    hookCalls.push_back("A " + std::to_string(code) + " " + std::to_string(e->time));
    return DefHookProc(code, wParam, lParam, &nextOfA);
}

LRESULT CALLBACK HookB(int code, WPARAM wParam, LPARAM lParam) {
    auto* e = reinterpret_cast<EVENTMSG*>(lParam);
    hookCalls.push_back("B " + std::to_string(code) + " " + std::to_string(e->message));
    if (nextOfB) return DefHookProc(code, wParam, lParam, &nextOfB);
    return 5;
}

LRESULT CALLBACK QuitOnDestroy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void WriteProgram(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
}

} // namespace

class WinSystemTest : public WinTest {
  protected:
    void SetUp() override {
        WinTest::SetUp();
        hookCalls.clear();
        nextOfA = nextOfB = nullptr;
        setenv("KINO_DRIVES", ("D=" + dir).c_str(), 1);
        DosResetDrives();
    }
    void TearDown() override {
        WinTest::TearDown();
        unsetenv("KINO_DRIVES");
        DosResetDrives();
    }
    void MainWindowLoop() {
        WNDCLASS wc;
        wc.lpfnWndProc = QuitOnDestroy;
        wc.lpszClassName = "Main";
        RegisterClass(&wc);
        CreateWindow("Main", "", WS_SYSMENU, 0, 0, 0, 0, 0, 0, inst, nullptr);
        Loop();
    }
};

TEST_F(WinSystemTest, JournalHooksChainAndGetTheTickOfTheEvent) {
    Start("wait 250\ninput\n");
    nextOfB = SetWindowsHook(WH_JOURNALRECORD, HookB);
    EXPECT_EQ(nextOfB, nullptr);
    nextOfA = SetWindowsHook(WH_JOURNALRECORD, HookA);
    EXPECT_EQ(nextOfA, HookB);
    EXPECT_TRUE(WinJournalAvailable());
    MainWindowLoop();
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"A 0 250", "B 0 256"}));
    EXPECT_TRUE(UnhookWindowsHook(WH_JOURNALRECORD, HookA));
    EXPECT_FALSE(UnhookWindowsHook(WH_JOURNALRECORD, HookA));
    hookCalls.clear();
    WinJournalEvent(WIN_JOURNAL_MOUSEMOVE, 1, 2);
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"B 0 512"}));
    EXPECT_TRUE(UnhookWindowsHook(WH_JOURNALRECORD, HookB));
    hookCalls.clear();
    WinJournalEvent(WIN_JOURNAL_MOUSEMOVE, 1, 2);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(WinSystemTest, LoadLibraryRunsTheEntryAndFreeLibraryTheExit) {
    Start("");
    std::string modules = KINO_WIN_MODULES;
    HINSTANCE m = LoadLibrary((modules + "/probe.dll").c_str());
    ASSERT_GE(m, 32) << "found without regard to case";
    EXPECT_EQ(LoadLibrary((modules + "/PROBE").c_str()), m) << "\".DLL\" added; counted again";
    HWND w = CreateWindow("Probe", "", 0, 0, 0, 1, 1, 0, 0, inst, nullptr);
    ASSERT_NE(w, 0) << "the module's class is in the program's window system";
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 77);
    EXPECT_EQ(GetModuleHandle("PROBE"), m);
    char name[128];
    EXPECT_GT(GetModuleFileName(m, name, sizeof name), 0);
    EXPECT_EQ(std::string(name).substr(1, 2), ":\\");
    FreeLibrary(m);
    EXPECT_EQ(GlobalFindAtom("probe-wep-ran"), 0) << "still loaded once";
    WinJournalEvent(WIN_JOURNAL_KEYDOWN, 0x41, 0x1E);
    EXPECT_NE(GlobalFindAtom("probe-hook-ran"), 0);
    FreeLibrary(m);
    EXPECT_NE(GlobalFindAtom("probe-wep-ran"), 0);
    GlobalDeleteAtom(GlobalFindAtom("probe-hook-ran"));
    WinJournalEvent(WIN_JOURNAL_KEYDOWN, 0x41, 0x1E); // the module's hook went with it
    EXPECT_EQ(GlobalFindAtom("probe-hook-ran"), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(CreateWindow("Probe", "", 0, 0, 0, 1, 1, 0, 0, inst, nullptr), 0);

    EXPECT_EQ(LoadLibrary((modules + "/REFUSE.DLL").c_str()), 20);
    EXPECT_EQ(LoadLibrary((modules + "/NOTHERE.DLL").c_str()), 2);
    EXPECT_EQ(LoadLibrary((dir + "/nodir/METER.DLL").c_str()), 3);
    std::ofstream(dir + "/BROKEN.DLL") << "not a module";
    EXPECT_EQ(LoadLibrary("D:\\broken.dll"), 11);
}

TEST_F(WinSystemTest, ModuleFileNameIsInDosForm) {
    Start("");
    char name[256];
    ASSERT_GT(GetModuleFileName(inst, name, sizeof name), 0);
    EXPECT_EQ(std::string(name).substr(1, 2), ":\\") << name;
    EXPECT_EQ(GetModuleFileName(inst, name, 4), 3);
    EXPECT_EQ(GetModuleFileName(0x7777, name, sizeof name), 0);
}

TEST_F(WinSystemTest, WinExecFindsProgramsAndSplitsArguments) {
    Start("");
    std::string out = dir + "/args.txt";
    WriteProgram(dir + "/kinovue",
                 "for a in \"$@\"; do echo \"[$a]\"; done > '" + out + "'; pwd >> '" + out + "'");
    WriteProgram(dir + "/PLAYER.EXE", "exit 0");
    std::ofstream(dir + "/NOEXEC.EXE") << "x";
    chdir(dir.c_str());
    struct {
        const char* cmd;
        bool started;
        UINT error;
    } const cases[] = {
        {"KINOVUE -s  -m\t-c ANIM:\\*.*", true, 0},
        {"D:\\PLAYER", true, 0},
        {"d:\\player.exe", true, 0},
        {"D:\\MISSING -s", false, 2},
        {"D:\\NODIR\\KINOVUE", false, 3},
        {"KINO:\\KINOVUE -s", false, 3},
        {"D:\\NOEXEC", false, 11},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        UINT r = WinExec(c.cmd, SW_HIDE);
        if (c.started) {
            EXPECT_GT(r, 32u) << c.cmd;
            for (int i = 0; i < 500 && !WinProgramEnded(r); ++i)
                usleep(10000);
            EXPECT_TRUE(WinProgramEnded(r));
        } else {
            EXPECT_EQ(r, c.error) << c.cmd;
        }
    }
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(all, "[-s]\n[-m]\n[-c]\n[ANIM:\\*.*]\n" + std::string(cwd) + "\n");
    EXPECT_NE(Transcript().find("exec \"KINOVUE -s  -m\\t-c ANIM:\\\\*.*\" -> "), std::string::npos)
        << Transcript();
}

TEST_F(WinSystemTest, AStartedProgramThatRunsIsNotEnded) {
    Start("");
    WriteProgram(dir + "/sleeper", "sleep 5");
    UINT r = WinExec((dir + "/sleeper").c_str(), SW_HIDE);
    ASSERT_GT(r, 32u);
    EXPECT_FALSE(WinProgramEnded(r));
    int pid = WinProgramProcessId(r);
    ASSERT_GT(pid, 0);
    int pids[4];
    EXPECT_EQ(WinStartedProcessIds(pids, 4), 1);
    EXPECT_EQ(pids[0], pid);
    kill(pid, SIGKILL);
    for (int i = 0; i < 500 && !WinProgramEnded(r); ++i)
        usleep(10000);
    EXPECT_TRUE(WinProgramEnded(r));
    EXPECT_EQ(WinStartedProcessIds(pids, 4), 0);
}

// With no handle left to name it, a program must not be started at all:
// it would run with nobody to watch it, and a caller retrying the failure
// would start another one each time.
TEST_F(WinSystemTest, WinExecStartsNothingWhenNoHandleIsLeft) {
    Start("");
    std::string marker = dir + "/ran";
    WriteProgram(dir + "/marker", "touch '" + marker + "'");
    std::vector<HGLOBAL> blocks;
    while (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1))
        blocks.push_back(h);
    ASSERT_GT(blocks.size(), 1000u);
    EXPECT_EQ(WinExec((dir + "/marker").c_str(), SW_HIDE), 8u);
    EXPECT_EQ(WinStartedProcessIds(nullptr, 0), 0);
    usleep(200000);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "started though it answered a failure";
    for (HGLOBAL h : blocks)
        GlobalFree(h);
}

// A program that has ended gives its handle back, so that a long run of
// starts (a blanker's player, night after night) never uses them all up.
TEST_F(WinSystemTest, AnEndedProgramGivesItsHandleBack) {
    Start("");
    WriteProgram(dir + "/quick", "exit 0");
    std::vector<HGLOBAL> blocks;
    while (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1))
        blocks.push_back(h);
    ASSERT_FALSE(blocks.empty());
    GlobalFree(blocks.back()); // one handle left
    blocks.pop_back();
    for (int round = 0; round < 3; ++round) {
        UINT r = WinExec((dir + "/quick").c_str(), SW_HIDE);
        ASSERT_GT(r, 32u) << "round " << round;
        for (int i = 0; i < 500 && !WinProgramEnded(r); ++i)
            usleep(10000);
        EXPECT_TRUE(WinProgramEnded(r)) << "round " << round;
    }
    for (HGLOBAL h : blocks)
        GlobalFree(h);
}

TEST_F(WinSystemTest, SingleInstancePerProgramAndUser) {
    Start("");
    EXPECT_EQ(WinPreviousInstance("IdleReel"), 0);
    EXPECT_EQ(WinPreviousInstance("IdleReel"), 0) << "asking again answers the same";
    // Another process holding the lock is another open file here.
    std::string lock = dir + "/kino-win-" + std::to_string(getuid()) + "-SETUP.lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    WinShutdown();
    Start("");
    EXPECT_NE(WinPreviousInstance("setup"), 0);
    close(fd);
}

TEST_F(WinSystemTest, OpenFileParsesToFullUpperCaseNames) {
    Start("");
    std::string sub = dir + "/work";
    mkdir(sub.c_str(), 0755);
    chdir(sub.c_str());
    struct {
        const char* in;
        int result;
        const char* out;
    } const cases[] = {
        {"sample", 0, "D:\\WORK\\SAMPLE"},
        {"d:\\", 0, "D:\\"},
        {"..\\apps\\.\\kino", 0, "D:\\APPS\\KINO"},
        {"\\kino", 0, "D:\\KINO"},
        {"q:games", 0, "Q:\\GAMES"},
        {"D:/a/b", 0, "D:\\A\\B"},
        {"bad|name", HFILE_ERROR, ""},
        {"a*b", HFILE_ERROR, ""},
        {"c:\\x:y", HFILE_ERROR, ""},
        {"1:foo", HFILE_ERROR, ""},
        {"", HFILE_ERROR, ""},
    };
    for (const auto& c : cases) {
        OFSTRUCT of;
        EXPECT_EQ(OpenFile(c.in, &of, OF_PARSE), c.result) << c.in;
        EXPECT_STREQ(of.szPathName, c.out) << c.in;
    }
}

TEST_F(WinSystemTest, FreeSpaceOfAMappedDriveFitsThirtyTwoBits) {
    Start("");
    DISKFREE f;
    ASSERT_EQ(WinGetDiskFree(4, &f), 0u); // D:
    EXPECT_LE(f.availClusters, 65534u);
    EXPECT_EQ(f.sectorsPerCluster * f.bytesPerSector, 32768u);
    unsigned long long bytes = 1ull * f.availClusters * f.sectorsPerCluster * f.bytesPerSector;
    EXPECT_LT(bytes, 1ull << 32);
    EXPECT_EQ(WinGetDiskFree(17, &f), 15u); // Q: is not mapped
}

namespace {
std::atomic<bool> hookRemoved{false};
std::atomic<int> lateCalls{0};
std::atomic<int> calls{0};

LRESULT CALLBACK CountingHook(int, WPARAM, LPARAM) {
    if (hookRemoved) ++lateCalls;
    ++calls;
    return 0;
}
} // namespace

TEST_F(WinSystemTest, EventsFromAnotherThreadNeverReachARemovedHook) {
    Start("");
    std::atomic<bool> stop{false};
    std::thread journal([&] {
        while (!stop)
            WinJournalEvent(WIN_JOURNAL_MOUSEMOVE, 1, 2);
    });
    // The other thread does reach an installed hook.
    SetWindowsHook(WH_JOURNALRECORD, CountingHook);
    for (int i = 0; i < 5000 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(calls, 0);
    UnhookWindowsHook(WH_JOURNALRECORD, CountingHook);
    for (int i = 0; i < 2000; ++i) {
        hookRemoved = false;
        SetWindowsHook(WH_JOURNALRECORD, CountingHook);
        std::this_thread::yield();
        ASSERT_TRUE(UnhookWindowsHook(WH_JOURNALRECORD, CountingHook));
        hookRemoved = true;
    }
    stop = true;
    journal.join();
    EXPECT_EQ(lateCalls, 0);
}
