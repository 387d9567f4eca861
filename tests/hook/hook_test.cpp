// The journal hook module: IdleReel's copy in the program, and the library
// libnaphook.so through its C exports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hook/hook.h"
#include "platform/win/journal.h"
#include "platform/win/win.h"

namespace {

// What a hook installed before ours saw, and what it answers.
struct Previous {
    std::vector<int> codes;
    std::vector<DWORD> times;
    LRESULT answer = 42;
};
Previous previous;

LRESULT PreviousHook(int code, WPARAM, LPARAM lParam) {
    previous.codes.push_back(code);
    previous.times.push_back(code == HC_ACTION ? reinterpret_cast<EVENTMSG*>(lParam)->time : 0);
    return previous.answer;
}

// The headless window system with the tick count starting at a chosen value.
class HookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KINO_WIN_DRIVER", "headless", 1);
        setenv("KINO_WIN_TICK_START", "123456", 1);
        // A script puts the headless driver on its virtual clock, which stands still.
        script_ = ::testing::TempDir() + "hook_test_" + std::to_string(getpid()) + ".script";
        if (FILE* file = std::fopen(script_.c_str(), "w")) {
            std::fputs("# nothing to do\n", file);
            std::fclose(file);
        }
        setenv("KINO_WIN_SCRIPT", script_.c_str(), 1);
        unsetenv("KINO_WIN_TRANSCRIPT");
        static char name[] = "hook_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_NE(WinStartup(1, argv, "HOOKTEST"), 0);
        hookData = HookData{};
        previous = Previous{};
    }
    void TearDown() override {
        InstallJrnlHook(FALSE);
        UnhookWindowsHook(WH_JOURNALRECORD, PreviousHook);
        WinShutdown();
        unsetenv("KINO_WIN_TICK_START");
        unsetenv("KINO_WIN_SCRIPT");
        std::remove(script_.c_str());
    }
    std::string script_;
    static LRESULT Call(int code, DWORD time) {
        EVENTMSG event;
        event.message = WM_KEYDOWN;
        event.time = time;
        return JrnlRcrdHookFunc(code, 0, reinterpret_cast<LPARAM>(&event));
    }
};

TEST_F(HookTest, TimeIsTheInstallationsUntilAnEventAndZeroAfterRemoval) {
    EXPECT_EQ(GetLastEventTime(), 0u);
    InstallJrnlHook(TRUE);
    EXPECT_EQ(GetLastEventTime(), GetTickCount());
    EXPECT_EQ(GetLastEventTime(), 123456u);
    EXPECT_EQ(hookData.fnNextJrnlRcrdHookFunc, nullptr);
    Call(HC_ACTION, 999);
    EXPECT_EQ(GetLastEventTime(), 999u);
    InstallJrnlHook(FALSE);
    EXPECT_EQ(GetLastEventTime(), 0u);
    EXPECT_FALSE(hookData.installed);
}

TEST_F(HookTest, CodesStoreAndPassOnAsTheChainSays) {
    struct Case {
        int code;
        bool withPrevious;
        bool stored;   // the event's time became the last event time
        bool passedOn; // the previous hook was called
        LRESULT answer;
    };
    static const Case cases[] = {
        {HC_ACTION, false, true, false, 0},   {HC_ACTION, true, true, true, 42},
        {HC_GETNEXT, false, false, false, 0}, // no previous hook: 0, nothing called
        {HC_SKIP, true, false, true, 42},     {HC_SYSMODALON, true, false, true, 42},
        {-1, true, false, true, 42}, // negative codes always go on
        {-1, false, false, false, 0},
    };
    for (const Case& c : cases) {
        previous = Previous{};
        if (c.withPrevious) SetWindowsHook(WH_JOURNALRECORD, PreviousHook);
        InstallJrnlHook(TRUE);
        ASSERT_EQ(hookData.fnNextJrnlRcrdHookFunc != nullptr, c.withPrevious);
        EXPECT_EQ(Call(c.code, 777), c.answer) << "code " << c.code;
        EXPECT_EQ(GetLastEventTime(), c.stored ? 777u : 123456u) << "code " << c.code;
        EXPECT_EQ(previous.codes.size(), c.passedOn ? 1u : 0u) << "code " << c.code;
        if (c.passedOn) {
            EXPECT_EQ(previous.codes[0], c.code);
        }
        InstallJrnlHook(FALSE);
        UnhookWindowsHook(WH_JOURNALRECORD, PreviousHook);
    }
}

TEST_F(HookTest, RecordedEventsReachTheHookAndTheOneBelow) {
    SetWindowsHook(WH_JOURNALRECORD, PreviousHook);
    InstallJrnlHook(TRUE);
    WinJournalEvent(WIN_JOURNAL_KEYDOWN, 0x41, 0x1E);
    WinJournalEvent(WIN_JOURNAL_MOUSEMOVE, 10, 20);
    EXPECT_EQ(GetLastEventTime(), GetTickCount());
    ASSERT_EQ(previous.codes.size(), 2u);
    EXPECT_EQ(previous.times[1], GetTickCount());
    // Once removed, our procedure is out of the chain and the time stays 0.
    InstallJrnlHook(FALSE);
    WinJournalEvent(WIN_JOURNAL_KEYDOWN, 0x41, 0x1E);
    EXPECT_EQ(GetLastEventTime(), 0u);
    EXPECT_EQ(previous.codes.size(), 3u);
}

TEST_F(HookTest, ASecondInstallPutsTheHookInTheChainOnce) {
    SetWindowsHook(WH_JOURNALRECORD, PreviousHook);
    InstallJrnlHook(TRUE);
    InstallJrnlHook(TRUE); // would otherwise call itself for ever
    EXPECT_EQ(hookData.fnNextJrnlRcrdHookFunc, PreviousHook);
    WinJournalEvent(WIN_JOURNAL_KEYDOWN, 0x41, 0x1E);
    EXPECT_EQ(previous.codes.size(), 1u);
    InstallJrnlHook(FALSE);
    InstallJrnlHook(FALSE); // a second removal does no harm
    EXPECT_EQ(GetLastEventTime(), 0u);
}

TEST_F(HookTest, SetLastEventTimeStoresTheTime) {
    InstallJrnlHook(TRUE);
    SetLastEventTime(0xFFFFFFF0u);
    EXPECT_EQ(GetLastEventTime(), 0xFFFFFFF0u);
}

// The library as another program sees it: loaded, its entries by name.
TEST_F(HookTest, TheLibraryExportsItsEntries) {
    std::string path = std::string(KINO_BIN_DIR) + "/libnaphook.so";
    HINSTANCE module = LoadLibrary(path.c_str());
    ASSERT_GE(module, 32) << path;
    auto install = reinterpret_cast<void (*)(uint16_t)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "INSTALLJRNLHOOK")));
    auto last = reinterpret_cast<uint32_t (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GETLASTEVENTTIME")));
    auto proc = reinterpret_cast<intptr_t (*)(int, uint16_t, intptr_t)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "JRNLRCRDHOOKFUNC")));
    auto wep =
        reinterpret_cast<int (*)(int)>(reinterpret_cast<void (*)()>(GetProcAddress(module, "WEP")));
    ASSERT_TRUE(install && last && proc && wep);
    EXPECT_EQ(GetProcAddress(module, "InstallJrnlHook"), nullptr); // nothing else shows
    EXPECT_EQ(last(), 0u);
    install(1);
    EXPECT_EQ(last(), GetTickCount());
    EVENTMSG event;
    event.time = 4242;
    EXPECT_EQ(proc(HC_ACTION, 0, reinterpret_cast<intptr_t>(&event)), 0);
    EXPECT_EQ(last(), 4242u);
    WinJournalEvent(WIN_JOURNAL_KEYUP, 0x41, 0x1E);
    EXPECT_EQ(last(), GetTickCount());
    EXPECT_EQ(GetLastEventTime(), 0u); // the program's own copy is apart
    install(0);
    EXPECT_EQ(last(), 0u);
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(wep(1), 1);
    FreeLibrary(module);
}

} // namespace
