// IdleReel as a whole, on the headless Windows driver: scripted runs whose
// transcripts show its windows, dialogs, message boxes and player starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/blanker/run_support.h"

namespace {

using Ticks = std::vector<unsigned long>;

class IdleReelTest : public ::testing::Test {
  protected:
    IdleReelSandbox sandbox;
};

// The text of the first transcript line that begins with prefix ("" when none).
std::string LineOf(const std::string& transcript, const std::string& prefix) {
    for (const TranscriptLine& line : ParseTranscript(transcript))
        if (line.text.compare(0, prefix.size(), prefix) == 0) return line.text;
    return "";
}

// Position of the first line that contains text, -1 when none.
int IndexOf(const std::string& transcript, const std::string& text) {
    std::vector<TranscriptLine> lines = ParseTranscript(transcript);
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].text.find(text) != std::string::npos) return int(i);
    return -1;
}

// "Dec 20 2026 at 13:45:07" or "Dec  5 2026 at 09:00:00", as the compiler writes them.
bool IsBuildStamp(const std::string& text) {
    const char* shape = "Aaa_dd_dddd at dd:dd:dd"; // A upper, a lower, d digit, _ blank
    if (text.size() != std::strlen(shape)) return false;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool fits = shape[i] == 'A'   ? std::isupper(c)
                    : shape[i] == 'a' ? std::islower(c)
                    : shape[i] == 'd' ? std::isdigit(c) || (i == 4 && c == ' ')
                    : shape[i] == '_' ? c == ' '
                                      : c == static_cast<unsigned char>(shape[i]);
        if (!fits) return false;
    }
    return true;
}

TEST_F(IdleReelTest, StartsMinimisedWithItsWindowsMenuAndTimerAndEndsInOrder) {
    IdleReelRun run = sandbox.Run("wait 5000\n");
    ASSERT_EQ(run.status, 0) << run.transcript << run.errors;
    const std::string& t = run.transcript;
    std::string main = LineOf(t, "window ");
    EXPECT_NE(main.find("class \"IdleReel\" text \"IdleReel\""), std::string::npos) << t;
    EXPECT_NE(IndexOf(t, "class \"ScrnBlnkPopup\" text \"\" at 0,0 size 640x480"), -1) << t;
    EXPECT_NE(IndexOf(t, " minimised"), -1) << t;
    int menu = IndexOf(t, "menu ");
    ASSERT_NE(menu, -1) << t;
    std::vector<TranscriptLine> lines = ParseTranscript(t);
    int items = int(lines.size());
    ASSERT_GT(items, menu + 3);
    // The added items come last: a separator, Preferences and About.
    int about = IndexOf(t, "item 288 \"A&bout...\"");
    ASSERT_NE(about, -1) << t;
    EXPECT_EQ(lines[size_t(about - 1)].text, "  item 272 \"&Preferences...\"");
    EXPECT_EQ(lines[size_t(about - 2)].text, "  separator");
    EXPECT_NE(IndexOf(t, " 1 1000"), -1) << "timer 1 of 1000 ms\n" << t;
    EXPECT_TRUE(LaunchTicks(t).empty()) << t;
    // Shut-down: the main window, then the timer, then the pop-up window.
    std::string popup = LineOf(t, "window ");
    for (const TranscriptLine& line : lines)
        if (line.text.find("ScrnBlnkPopup") != std::string::npos) popup = line.text;
    std::string popupHandle = popup.substr(7, 6);
    std::string mainHandle = main.substr(7, 6);
    int destroyMain = IndexOf(t, "destroy " + mainHandle);
    int killTimer = IndexOf(t, "timer-kill " + popupHandle + " 1");
    int destroyPopup = IndexOf(t, "destroy " + popupHandle);
    EXPECT_NE(destroyMain, -1) << t;
    EXPECT_LT(destroyMain, killTimer) << t;
    EXPECT_LT(killTimer, destroyPopup) << t;
}

TEST_F(IdleReelTest, ThePlayerStartsOnTheFirstTickAfterMoreThanTheIdleMinutes) {
    struct Case {
        const char* name;
        const char* tickStart; // KINO_WIN_TICK_START
        const char* script;
        Ticks launches;
    };
    static const Case cases[] = {
        // Ticks come each 1000 ms from the start; an input 999 ms in leaves
        // 300001 ms at tick 301, one 1000 ms in exactly 300000.
        {"300001 ms", "0", "wait 999\ninput\nwait 301001\nwaitexit\n", {301000}},
        {"300000 ms",
         "0",
         "wait 1000\ninput\nwait 301000\nwaitexit\nwait 1000\nwaitexit\n",
         {302000}},
        {"no input", "0", "wait 301000\nwaitexit\n", {301000}},
        {"input keeps it off",
         "0",
         "wait 200000\ninput\nwait 200000\ninput mouse\nwait 200000\n",
         {}},
        // The tick count wraps 150 s after the start.
        {"across the wrap",
         "4294817296",
         "wait 301000\nwaitexit\n",
         {(4294817296ul + 301000) & 0xFFFFFFFFul}},
        {"input before the wrap",
         "4294817296",
         "wait 100000\ninput\nwait 401000\nwaitexit\n",
         {(4294817296ul + 401000) & 0xFFFFFFFFul}},
    };
    for (const Case& c : cases) {
        IdleReelSandbox box;
        IdleReelRun run = box.Run(c.script, {std::string("KINO_WIN_TICK_START=") + c.tickStart});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.transcript << run.errors;
        EXPECT_EQ(LaunchTicks(run.transcript), c.launches) << c.name << "\n" << run.transcript;
    }
}

TEST_F(IdleReelTest, ThePlayerGetsItsOptionsAndTheAnimPattern) {
    IdleReelRun run = sandbox.Run("wait 301000\nwaitexit\n");
    ASSERT_EQ(LaunchTicks(run.transcript), Ticks{301000}) << run.transcript;
    std::string exec = LineOf(run.transcript, "exec ");
    std::string command = sandbox.kino + "\\\\KINOVUE -s -m -c -d " + sandbox.anim + "\\\\*.*";
    EXPECT_NE(exec.find("\"" + command + "\""), std::string::npos) << exec;
    // "blanking" was in the state file when the player started.
    EXPECT_EQ(run.playerLog, "state=blanking args=-s -m -c -d " + sandbox.anim + "\\*.*\n");
    EXPECT_EQ(run.state, "not blanking\r\n");
}

TEST_F(IdleReelTest, WatchesAgainIdleMinutesAfterThePlayersLine) {
    struct Case {
        const char* name;
        const char* player; // FAKE_PLAYER
        const char* script;
        Ticks launches;
    };
    static const Case cases[] = {
        // The line is read on the first tick after the player wrote it.
        {"quick player",
         "write",
         "wait 301000\nwaitexit\nwait 302000\nwaitexit\n",
         {301000, 603000}},
        // Five ticks read "blanking"; the sixth finds the player's line.
        {"slow player",
         "delay",
         "wait 301000\nwait 5000\nwaitexit\nwait 302000\nwaitexit\n",
         {301000, 608000}},
        // Ended without a line: killed, crashed, or no -m.
        {"killed", "killed", "wait 301000\nwaitexit\nwait 302000\nwaitexit\n", {301000, 603000}},
        {"silent", "silent", "wait 301000\nwaitexit\nwait 302000\nwaitexit\n", {301000, 603000}},
        {"killed later",
         "hold",
         "wait 301000\nwait 3000\nkill\nwait 302000\nkill\n",
         {301000, 606000}},
    };
    for (const Case& c : cases) {
        IdleReelSandbox box;
        IdleReelRun run = box.Run(
            c.script, {std::string("FAKE_PLAYER=") + c.player, "FAKE_PLAYER_DELAY_MS=1500"});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.transcript << run.errors;
        EXPECT_EQ(LaunchTicks(run.transcript), c.launches) << c.name << "\n" << run.transcript;
    }
}

TEST_F(IdleReelTest, AnOldStateFileIsNotReadBeforeTheFirstStart) {
    sandbox.Write(sandbox.StatePath(), "not blanking\r\n");
    IdleReelRun run = sandbox.Run("wait 301000\nwait 3000\nwaitexit\nwait 302000\nwaitexit\n",
                                  {"FAKE_PLAYER=delay", "FAKE_PLAYER_DELAY_MS=1500"});
    // Had the old "n" counted, the second start would come at 603000.
    EXPECT_EQ(LaunchTicks(run.transcript), (Ticks{301000, 606000})) << run.transcript;
    EXPECT_EQ(run.playerLog.substr(0, 15), "state=blanking ");
}

TEST_F(IdleReelTest, AMissingKinoProjectIsTriedEachSecondUntilInput) {
    struct Case {
        const char* name;
        const char* oldState; // null: no state file
    };
    static const Case cases[] = {{"no state file", nullptr},
                                 {"old state file", "not blanking\r\n"}};
    for (const Case& c : cases) {
        IdleReelSandbox box;
        box.Projects("ANIM:    " + box.anim + "\r\n");
        if (c.oldState) box.Write(box.StatePath(), c.oldState);
        IdleReelRun run = box.Run("wait 305500\ninput\nwait 300500\n");
        ASSERT_EQ(run.status, 0) << run.transcript;
        EXPECT_EQ(TicksOf(run.transcript, "exec \"KINO:\\\\KINOVUE -s -m -c -d "),
                  (Ticks{301000, 302000, 303000, 304000, 305000, 606000}))
            << c.name << "\n"
            << run.transcript;
        EXPECT_TRUE(LaunchTicks(run.transcript).empty());
        // Put back as it was before each try.
        EXPECT_EQ(run.state, c.oldState ? c.oldState : "(none)") << c.name;
    }
}

TEST_F(IdleReelTest, AStateFileThatCannotBeWritten) {
    struct Case {
        const char* name;
        bool folder; // a folder in the file's place, else a read-only file with "n"
    };
    static const Case cases[] = {{"read-only file", false}, {"folder", true}};
    for (const Case& c : cases) {
        IdleReelSandbox box;
        if (c.folder) {
            mkdir(box.StatePath().c_str(), 0755);
        } else {
            box.Write(box.StatePath(), "not blanking\r\n");
            chmod(box.StatePath().c_str(), 0444);
        }
        // The player's end alone tells; the old "n" does not end the blanking.
        IdleReelRun run = box.Run("wait 301000\nwait 3000\nwaitexit\nwait 302000\nwaitexit\n",
                                  {"FAKE_PLAYER=delay", "FAKE_PLAYER_DELAY_MS=1500"});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.transcript;
        EXPECT_EQ(LaunchTicks(run.transcript), (Ticks{301000, 606000})) << c.name << "\n"
                                                                        << run.transcript;
        if (!c.folder) {
            EXPECT_EQ(run.state, "not blanking\r\n");
        }
    }
}

TEST_F(IdleReelTest, NoStartWhileScreenSavingIsHeldOff) {
    // "held" takes effect with the line before it, so "wait 0" places it after the 400 s.
    IdleReelRun run =
        sandbox.Run("held on\nwait 400000\nwait 0\nheld off\nwait 302000\nwaitexit\n");
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_EQ(LaunchTicks(run.transcript), Ticks{701000}) << run.transcript;
}

TEST_F(IdleReelTest, TheMainWindowCannotBeRestored) {
    IdleReelRun run = sandbox.Run("wait 1000\nrestore\nwait 1000\n");
    ASSERT_EQ(run.status, 0) << run.transcript;
    const std::string& t = run.transcript;
    int restore = IndexOf(t, "> restore");
    ASSERT_NE(restore, -1) << t;
    std::vector<TranscriptLine> lines = ParseTranscript(t);
    for (size_t i = size_t(restore); i < lines.size(); i++)
        EXPECT_EQ(lines[i].text.find(" shown"), std::string::npos) << lines[i].text;
}

TEST_F(IdleReelTest, NotEnoughTimers) {
    IdleReelRun run = sandbox.Run("timers 0\nanswer ok\n");
    ASSERT_EQ(run.status, 0) << run.transcript;
    EXPECT_NE(IndexOf(run.transcript, "messagebox \"Not enough timers!\" caption \"IdleReel\" "
                                      "buttons ok icon none"),
              -1)
        << run.transcript;
    EXPECT_NE(IndexOf(run.transcript, "answer ok"), -1);
}

TEST_F(IdleReelTest, ASecondInstanceEndsAtOnce) {
    pid_t first = sandbox.Start("sleep 3000\n", {}, "first");
    // Let the first one take the lock.
    std::string firstTranscript;
    for (int i = 0; i < 400 && firstTranscript.find("window ") == std::string::npos; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        firstTranscript = IdleReelSandbox::Read(sandbox.box.Path("first.transcript"));
    }
    IdleReelRun second = sandbox.Finish(sandbox.Start("wait 5000\n", {}, "second"), "second");
    IdleReelRun run = sandbox.Finish(first, "first");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(IndexOf(second.transcript, "window "), -1) << second.transcript;
    EXPECT_EQ(second.errors, "");
    EXPECT_NE(IndexOf(run.transcript, "window "), -1) << run.transcript;
}

TEST_F(IdleReelTest, PreferencesSetTheIdleMinutes) {
    struct Case {
        const char* name;
        const char* steps;     // after the dialog has opened
        bool refused;          // "Invalid value for minutes." was shown
        const char* dialogEnd; // the dialog's result
        Ticks launches;        // within 130 s
    };
    static const Case cases[] = {
        {"1", "type 100 1\nclick 1\n", false, "1", {61000}},
        {"2", "type 100 2\nclick 1\n", false, "2", {121000}},
        {"enter", "type 100 1\nkey enter\n", false, "1", {61000}},
        {"empty", "type 100 \nclick 1\nanswer ok\nclick 2\n", true, "-1", {}},
        {"0", "type 100 0\nclick 1\nanswer ok\nclick 2\n", true, "-1", {}},
        {"-1", "type 100 -1\nclick 1\nanswer ok\nclick 2\n", true, "-1", {}},
        {"letters", "type 100 abc\nclick 1\nanswer ok\nclick 2\n", true, "-1", {}},
        {"65536", "type 100 65536\nclick 1\nanswer ok\nclick 2\n", true, "-1", {}},
        {"65535", "type 100 65535\nclick 1\n", false, "-1", {}}, // the Cancel value
        {"cancel", "type 100 1\nclick 2\n", false, "-1", {}},
        {"esc", "type 100 1\nkey esc\n", false, "-1", {}},
        {"close", "type 100 1\nclose\n", false, "-1", {}},
        // A refusal keeps the dialog open with what was typed; a better value then counts.
        {"again", "type 100 x\nclick 1\nanswer ok\ntype 100 2\nclick 1\n", true, "2", {121000}},
    };
    for (const Case& c : cases) {
        IdleReelSandbox box;
        // The player runs until killed, so that one start is all there can be.
        std::string script = std::string("menu 272\n") + c.steps + "wait 130000\nkill\n";
        IdleReelRun run = box.Run(script, {"FAKE_PLAYER=hold"});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.transcript;
        const std::string& t = run.transcript;
        std::string dialog = LineOf(t, "dialog 0x");
        EXPECT_NE(dialog.find("\"Preferences\""), std::string::npos) << c.name << "\n" << t;
        EXPECT_NE(dialog.find(" modal"), std::string::npos) << dialog;
        // The field shows the setting when the dialog opens.
        EXPECT_NE(LineOf(t, "  control 100 EDIT").find("\"5\""), std::string::npos) << t;
        bool refused =
            IndexOf(t,
                    "messagebox \"Invalid value for minutes.\" caption \"IdleReel\" buttons ok") !=
            -1;
        EXPECT_EQ(refused, c.refused) << c.name << "\n" << t;
        std::string end = LineOf(t, "dialog-end ");
        EXPECT_EQ(end.substr(end.rfind(' ') + 1), c.dialogEnd) << c.name << "\n" << t;
        EXPECT_EQ(LaunchTicks(t), c.launches) << c.name << "\n" << t;
    }
}

TEST_F(IdleReelTest, PreferencesOpenWithTheCurrentSetting) {
    IdleReelRun run = sandbox.Run("menu 272\ntype 100 7\nclick 1\nmenu 272\nclick 2\n");
    std::vector<std::string> fields;
    for (const TranscriptLine& line : ParseTranscript(run.transcript))
        if (line.text.rfind("  control 100 EDIT", 0) == 0) fields.push_back(line.text);
    ASSERT_EQ(fields.size(), 2u) << run.transcript;
    EXPECT_NE(fields[0].find("\"5\""), std::string::npos) << fields[0];
    EXPECT_NE(fields[1].find("\"7\""), std::string::npos) << fields[1];
}

TEST_F(IdleReelTest, SystemMenuIdsAreTakenWithoutTheirLowFourBits) {
    struct Case {
        unsigned id;
        const char* caption; // null: no dialog
    };
    static const Case cases[] = {{272, "Preferences"},    {287, "Preferences"},
                                 {288, "About IdleReel"}, {303, "About IdleReel"},
                                 {271, nullptr},          {304, nullptr}};
    for (const Case& c : cases) {
        IdleReelSandbox box;
        IdleReelRun run = box.Run("menu " + std::to_string(c.id) + "\nclick 2\n");
        ASSERT_EQ(run.status, 0) << run.transcript;
        std::string dialog = LineOf(run.transcript, "dialog 0x");
        std::string expected = c.caption ? std::string("\"") + c.caption + "\"" : "";
        if (c.caption)
            EXPECT_NE(dialog.find(expected), std::string::npos) << c.id << "\n" << run.transcript;
        else
            EXPECT_EQ(dialog, "") << c.id;
    }
}

TEST_F(IdleReelTest, AboutShowsTheBuildDateAndTime) {
    IdleReelRun run = sandbox.Run("menu 288\nclick 1\n");
    ASSERT_EQ(run.status, 0) << run.transcript;
    const std::string& t = run.transcript;
    EXPECT_NE(LineOf(t, "dialog 0x").find("\"About IdleReel\""), std::string::npos) << t;
    std::string date = LineOf(t, "  control 200 STATIC");
    size_t open = date.find('"');
    size_t close = date.find('"', open + 1);
    ASSERT_NE(close, std::string::npos) << date;
    EXPECT_TRUE(IsBuildStamp(date.substr(open + 1, close - open - 1))) << date;
    EXPECT_NE(date.find("centred"), std::string::npos) << date;
    EXPECT_NE(IndexOf(t, "  control 20 STATIC \"Anivell\""), -1) << t;
    EXPECT_NE(IndexOf(t, "  control 5 STATIC \"Automatic Animation Player\""), -1) << t;
    EXPECT_NE(IndexOf(t, "  control 7 STATIC \"Program:"), -1) << t;
    EXPECT_NE(IndexOf(t, "  control 1 STATIC \"ICON_1\""), -1) << t;
    EXPECT_NE(IndexOf(t, " icon"), -1) << t;
    std::string end = LineOf(t, "dialog-end ");
    EXPECT_EQ(end.substr(end.rfind(' ') + 1), "1") << t;
}

// Without an X display no input can be recorded: said once, at the start.
TEST_F(IdleReelTest, SaysSoWhenNoInputCanBeRecorded) {
    // Qt without an X display, and the headless driver without a script (what
    // a console without any display gets).
    static const std::vector<std::string> cases[] = {
        {"KINO_WIN_DRIVER=qt", "QT_QPA_PLATFORM=offscreen"},
        {"KINO_WIN_DRIVER=headless", "KINO_WIN_SCRIPT="},
    };
    int n = 0;
    for (const std::vector<std::string>& env : cases) {
        SCOPED_TRACE(env[0]);
        std::string tag = "run" + std::to_string(n++);
        pid_t pid = sandbox.Start("", env, tag);
        std::string errors;
        for (int i = 0; i < 1000 && errors.find("\n") == std::string::npos; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            errors = IdleReelSandbox::Read(sandbox.box.Path(tag + ".stderr"));
        }
        kill(pid, SIGTERM);
        IdleReelRun run = sandbox.Finish(pid, tag);
        EXPECT_EQ(run.errors.rfind("IdleReel: no keyboard or mouse events can be recorded here", 0),
                  0u)
            << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
}

} // namespace
