// The command line, the playlist and the shut-down, run in-process against
// the headless machine with stand-in decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/pc/headless.h"
#include "player/control.h"
#include "player/playlist.h"
#include "spine_support.h"

namespace {

class SpinePlaylist : public testing::Test {
  protected:
    void SetUp() override {
        UseStandInDecoders();
        DosAllocNormal();
    }
    void TearDown() override { UseRealDecoders(); }
    ScratchFolder folder;
};

const char kUsage[] = "USAGE: KINOVUE [opts] [path]ANIMNAME [more anims]\n"
                      "       Multiple animations and Wildcards may be specified.\n"
                      "       Project names may be included in all paths.\n"
                      "       A filename preceeded by a '@' indicates a list file.\n"
                      "OPTS:  -f#  Specifies frame rate.   -m  Mouse Aborts.\n"
                      "       -l#  Specifies a loop count. -s  Supress Message.\n"
                      "       -c   Continuous play.        -d  Faded Transitions.\n"
                      "KEYS:  F1 to F10 and + - change frame rate.\n"
                      "       SPACE pauses and steps a single frame.\n"
                      "       ESC cancels the current anim.\n"
                      "       Q or X quits completely.\n";

TEST_F(SpinePlaylist, WithoutArgumentsPrintsTheUsageAndNothingElse) {
    std::string output;
    EXPECT_EQ(RunKinovue({}, "", &output), 0);
    EXPECT_EQ(output, kUsage);
    EXPECT_FALSE(folder.Exists("kinovue.zvt"));
    EXPECT_TRUE(StandInCalls().empty());
}

// What one stand-in call saw for each option string; "q" in the script ends
// animations that loop until stopped.
struct OptionCase {
    std::vector<std::string> words;
    const char* names;
    int16_t loops;
    int fades;
    int16_t rate;
    bool credits;
    bool mouse;
    int status = 0; // 1 when a name could not be played
};

TEST_F(SpinePlaylist, OptionsAreReadLetterByLetter) {
    const OptionCase cases[] = {
        {{"a"}, "a", 0, 0, 15, true, false},
        {{"-f20sd", "a"}, "a", 0, 1, 20, false, false},
        {{"-F12", "-D", "a"}, "a", 0, 1, 12, true, false},
        {{"-f0", "a"}, "a", 0, 0, 15, true, false},
        {{"-f-5", "a"}, "a", 0, 0, 15, true, false},
        {{"-f99999", "-l123456", "a"}, "a", 32767, 0, 32767, true, false},
        {{"-f", "a"}, "a", 0, 0, 15, true, false},
        {{"-f20x3d", "a"}, "a", 0, 1, 20, true, false},
        {{"-l", "a", "b"}, "a b", 0, 0, 15, true, false},
        {{"-l3", "a", "b"}, "a b", 3, 0, 15, true, false},
        {{"-l-2", "a"}, "a", 0, 0, 15, true, false},
        {{"-o", "a"}, "a", 1, 0, 15, true, false},
        {{"-l4o", "a"}, "a", 1, 0, 15, true, false},
        {{"-ol4", "a"}, "a", 4, 0, 15, true, false},
        {{"a", "b"}, "a b", 1, 0, 15, true, false},
        {{"-", "-zzz", "a"}, "a", 0, 0, 15, true, false},
        // The first file argument ends the options: "-x" is a file (found
        // as -x.anm), counts in N and sets nothing.
        {{"a", "-x"}, "a -x", 1, 0, 15, true, false},
        {{"a", "-d"}, "a", 1, 0, 15, true, false, 1},
        {{"-ms", "a"}, "a", 0, 0, 15, false, true},
    };
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("b", StandInLpf("b"));
    folder.Write("-x.anm", StandInIff("-x"));
    for (const OptionCase& c : cases) {
        std::string words;
        for (const std::string& w : c.words)
            words += w + " ";
        SCOPED_TRACE(words);
        UseStandInDecoders();
        std::string output;
        EXPECT_EQ(RunKinovue(c.words, "f=3 key q\n", &output), c.status);
        EXPECT_EQ(StandInNames(), c.names);
        for (const StandInCall& call : StandInCalls()) {
            EXPECT_EQ(call.loops, c.loops);
            EXPECT_EQ(call.fades, c.fades);
            EXPECT_EQ(call.rate, c.rate);
            EXPECT_EQ(call.mouseAbort, c.mouse);
        }
        EXPECT_EQ(!output.empty(), c.credits) << output;
        EXPECT_EQ(folder.Exists("kinovue.zvt"), c.mouse);
        std::remove("kinovue.zvt");
    }
}

TEST_F(SpinePlaylist, LongOptionsComeBeforeTheDosOnes) {
    folder.Write("-x.anm", StandInLpf("-x"));
    std::string output;
    EXPECT_EQ(RunKinovue({"--version"}, "", &output), 0);
    EXPECT_EQ(output, "kinovue 1.1\n");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"-s", "--help", "-x"}, {"-f20", "--help"}}) {
        EXPECT_EQ(RunKinovue(words, "", &output), 0);
        EXPECT_EQ(output.compare(0, sizeof kUsage - 1, kUsage), 0) << output;
        EXPECT_NE(output.find("KINOVUE_SCALE=sharp|nearest|integer"), std::string::npos);
        EXPECT_NE(output.find("F12"), std::string::npos);
    }
    EXPECT_TRUE(StandInCalls().empty()) << "nothing played, no machine started";
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunKinovue({"--bogus", "-x"}, "", &output), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kinovue: unknown option --bogus (kinovue --help lists them)\n");
    EXPECT_EQ(output, "");
    // "--" ends the options: "-x" is a name.
    UseStandInDecoders();
    EXPECT_EQ(RunKinovue({"-s", "--", "-x"}, "f=2 key q\n", &output), 0);
    EXPECT_EQ(StandInNames(), "-x");
    EXPECT_EQ(output, "");
}

TEST_F(SpinePlaylist, OptionsOnlyRestoreTextModeAndPrintTheCredits) {
    std::string output;
    EXPECT_EQ(RunKinovue({"-f30"}, "", &output), 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 5) << output;
    EXPECT_TRUE(StandInCalls().empty());
    std::vector<std::string> modes = LogLines(PcHeadlessLog(), "mode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].substr(modes[0].size() - 3), " 03");

    EXPECT_EQ(RunKinovue({"-s"}, "", &output), 0);
    EXPECT_EQ(output, "");
}

TEST_F(SpinePlaylist, StateFileIsWrittenInTextModeEvenWhenNothingPlays) {
    EXPECT_EQ(RunKinovue({"-m", "missing"}, ""), 1);
    EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
    // An existing file (any case) is replaced.
    folder.Write("kinovue.zvt", "blanking\r\nmore\r\n");
    EXPECT_EQ(RunKinovue({"-s", "-m"}, ""), 0);
    EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
}

TEST_F(SpinePlaylist, ContinuousPlayRepeatsUntilAStop) {
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("b.anm", StandInLpf("b"));
    // Esc in the last frame wait of the second pass: the single poll after
    // the pass takes it and ends continuous play.
    EXPECT_EQ(RunKinovue({"-c", "a", "b"}, "f=4 key esc\n"), 0);
    EXPECT_EQ(StandInNames(), "a b a b");
    // Esc inside an animation only skips it; play goes on until Q, which
    // stops the next animation at its first poll and then the passes.
    UseStandInDecoders();
    folder.Write("a.anm", StandInLpf("a", 3));
    EXPECT_EQ(RunKinovue({"-c", "a", "b"}, "f=1 key esc\nf=5 key q\n"), 0);
    ASSERT_EQ(StandInNames(), "a b a b");
    EXPECT_EQ(StandInCalls()[0].framesShown, 1);
    EXPECT_EQ(StandInCalls()[2].framesShown, 3);
    EXPECT_EQ(StandInCalls()[3].framesShown, 0);
    // With no file argument, -c polls until a key ends it.
    UseStandInDecoders();
    EXPECT_EQ(RunKinovue({"-c"}, "t=0 key esc\n"), 0);
    EXPECT_TRUE(StandInCalls().empty());
}

TEST_F(SpinePlaylist, LoopCountIsFixedByTheFirstFileOrWildcard) {
    folder.Write("one/a.anm", StandInLpf("a"));
    folder.Write("one/b.anm", StandInLpf("b"));
    folder.Write("c.anm", StandInLpf("c"));
    struct Case {
        std::vector<std::string> words;
        const char* names;
        std::vector<int16_t> loops;
        int status = 0;
    } cases[] = {
        {{"one/*.anm"}, "a b", {1, 1}},
        {{"one/*.anm", "c"}, "a b c", {1, 1, 1}},
        {{"-l2", "one/*.anm", "c"}, "a b c", {2, 2, 2}},
        {{"-l0", "c", "one/*"}, "c a b", {0, 0, 0}},
        // A "?" without "*" is a single name (not found as such).
        {{"?.anm"}, "", {}, 1},
        {{"c.an?"}, "", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        UseStandInDecoders();
        EXPECT_EQ(RunKinovue(c.words, "f=2 key esc\nf=4 key esc\nf=6 key esc\nf=30 key q\n"),
                  c.status);
        EXPECT_EQ(StandInNames(), c.names);
        ASSERT_EQ(StandInCalls().size(), c.loops.size());
        for (size_t i = 0; i < c.loops.size(); i++)
            EXPECT_EQ(StandInCalls()[i].loops, c.loops[i]);
    }
}

TEST_F(SpinePlaylist, PlayFileOpensRetriesAndDispatchesByKind) {
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("dir.x/b.anm", StandInLpf("b"));
    folder.Write("dir/c.anm", StandInIff("c"));
    folder.Write("refused.anm", StandInLpf("refused", 1, 0));
    folder.Write("text.txt", "hello, world\n");
    folder.Write("tiny", "LP");
    folder.Write("lpf.anm", "LPFX");
    struct Case {
        const char* name;
        int16_t answer;
        const char* played;
    } cases[] = {
        {"a", 1, "a"},
        {"A.ANM", 1, "a"},
        {"dir.x/b", 0, ""},
        {"dir/c", 1, "c"},
        {"dir\\c", 1, "c"},
        {"missing", 0, ""},
        {"refused", 0, "refused"},
        {"text.txt", 1, ""},
        {"tiny", 1, ""},
        {"lpf", 1, ""},
        {"./a", 0, ""},
    };
    StartHeadless("", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandInDecoders();
        EXPECT_EQ(PlayFile(c.name, 1, 0), c.answer);
        EXPECT_EQ(StandInNames(), c.played);
    }
    StopHeadless();
}

TEST_F(SpinePlaylist, SplitDirectoryKeepsTheDirectoryPrefix) {
    struct Case {
        const char* path;
        const char* prefix;
    } cases[] = {
        {"anims\\*.anm", "anims"},
        {"C:\\anims\\x\\*.*", "C:\\anims\\x"},
        {"C:*.anm", "C:"},
        {"C:\\*.anm", "C:"},
        {"*.anm", ""},
        {"anims/*.anm", "anims"},
        {"/home/u/*.anm", "/home/u"},
        {"a:b\\c:d", "a:b"},
        {"x:y:z*", "x:y:"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char path[80];
        std::snprintf(path, sizeof path, "%s", c.path);
        SplitDirectory(path);
        EXPECT_STREQ(path, c.prefix) << c.path;
    }
}

TEST_F(SpinePlaylist, WildcardStopsAtARefusedMatch) {
    folder.Write("w/a.anm", StandInLpf("a"));
    folder.Write("w/b.anm", StandInLpf("b", 1, 0));
    folder.Write("w/c.anm", StandInLpf("c"));
    folder.Write("w/notes.txt", "not an animation");
    folder.Write("w/sub.anm/d.anm", StandInLpf("d"));
    folder.Write("e.anm", StandInLpf("e"));
    StartHeadless("", true);
    EXPECT_EQ(PlayWildcard("w/*.anm", 1, 0), 0);
    EXPECT_EQ(StandInNames(), "a b");
    UseStandInDecoders();
    // Files of unknown kind count as played; directories are not matched.
    EXPECT_EQ(PlayWildcard("w\\*.TXT", 1, 0), 1);
    EXPECT_EQ(PlayWildcard("nowhere/*.*", 1, 0), 1);
    EXPECT_EQ(StandInNames(), "");
    StopHeadless();
    // The command line goes on with its next argument.
    UseStandInDecoders();
    EXPECT_EQ(RunKinovue({"w/*", "e"}, ""), 0);
    EXPECT_EQ(StandInNames(), "a b e");
}

TEST_F(SpinePlaylist, DoublePollEndsLoopsOnQuitButNotOnEsc) {
    folder.Write("w/a.anm", StandInLpf("a"));
    folder.Write("w/b.anm", StandInLpf("b"));
    folder.Write("w/c.anm", StandInLpf("c"));
    folder.Write("list", "w/a\nw/b\nw/c\n");
    folder.Write("d.anm", StandInLpf("d"));
    struct Case {
        std::vector<std::string> words;
        const char* script;
        const char* names;
    } cases[] = {
        // The key arrives in the one frame wait of a: after it, a ends and
        // the loop's polls see the key.
        {{"w/*", "d"}, "f=1 key esc\n", "a b c d"}, {{"w/*", "d"}, "f=1 key q\n", "a d"},
        {{"w/*", "d"}, "f=1 key X\n", "a d"},       {{"@list", "d"}, "f=1 key esc\n", "a b c d"},
        {{"@list", "d"}, "f=1 key x\n", "a d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        UseStandInDecoders();
        EXPECT_EQ(RunKinovue(c.words, c.script), 0);
        EXPECT_EQ(StandInNames(), c.names);
        // After Q or X the remaining arguments still reach their decoder,
        // which stops at its first poll.
        ASSERT_FALSE(StandInCalls().empty());
        EXPECT_EQ(StandInCalls().back().framesShown, std::string(c.names) == "a d" ? 0 : 1);
    }
}

TEST_F(SpinePlaylist, ListFileFieldsAndDefaults) {
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("b.anm", StandInLpf("b"));
    folder.Write("c.anm", StandInLpf("c"));
    folder.Write("d.anm", StandInLpf("d"));
    folder.Write("e.anm", StandInLpf("e"));
    folder.Write("list.txt", "a 30\r\n"
                             "b 20 2 f\n"
                             "c\n"
                             "d 40 3 F\n"
                             "e x 5 f\n"
                             "missing 10\n"
                             "a 25 1f\n");
    StartHeadless("", true);
    SetFrameRate(99);
    EXPECT_EQ(PlayListFile("list.txt", 12), 1);
    StopHeadless();
    struct Expected {
        const char* name;
        int16_t rate;
        int16_t loops;
        int fades;
    } expected[] = {
        {"a", 30, 1, 0}, {"b", 20, 2, 1}, {"c", 12, 1, 0},
        {"d", 40, 3, 0}, {"e", 12, 1, 0}, {"a", 25, 1, 1},
    };
    ASSERT_EQ(StandInCalls().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(StandInCalls()[i].name, expected[i].name);
        EXPECT_EQ(StandInCalls()[i].rate, expected[i].rate);
        EXPECT_EQ(StandInCalls()[i].loops, expected[i].loops);
        EXPECT_EQ(StandInCalls()[i].fades, expected[i].fades);
    }
    EXPECT_EQ(Playback.FrameRate, 25);
    EXPECT_EQ(PlayListFile("no-such-list", 12), 0);
}

TEST_F(SpinePlaylist, ListRatesCarryOverAndABlankLineResetsThem) {
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("b.anm", StandInLpf("b"));
    folder.Write("last30", "b 30\n");
    folder.Write("blank", "b 30\n\n");
    // Neither -d nor -l applies to list entries; the list's last rate stays
    // in force for the later arguments.
    EXPECT_EQ(RunKinovue({"-f12", "-d", "-l5", "@last30", "a"}, ""), 0);
    ASSERT_EQ(StandInNames(), "b a");
    EXPECT_EQ(StandInCalls()[0].rate, 30);
    EXPECT_EQ(StandInCalls()[0].fades, 0);
    EXPECT_EQ(StandInCalls()[0].loops, 1);
    EXPECT_EQ(StandInCalls()[1].rate, 30);
    EXPECT_EQ(StandInCalls()[1].loops, 5);

    UseStandInDecoders();
    EXPECT_EQ(RunKinovue({"-f12", "@blank", "a", "b"}, ""), 0);
    ASSERT_EQ(StandInNames(), "b a b");
    EXPECT_EQ(StandInCalls()[1].rate, 12);
}

TEST_F(SpinePlaylist, LongListLinesAreReadInPiecesOf79) {
    // A line of 79 characters of name and then "b 30": the second piece is
    // a line of its own that plays b at 30.
    std::string name(75, 'n');
    folder.Write(name + ".anm", StandInLpf("long"));
    folder.Write("b.anm", StandInLpf("b"));
    folder.Write("list", name + ".anmb 30\n");
    StartHeadless("", true);
    EXPECT_EQ(PlayListFile("list", 12), 1);
    StopHeadless();
    ASSERT_EQ(StandInNames(), "long b");
    EXPECT_EQ(StandInCalls()[0].rate, 12);
    EXPECT_EQ(StandInCalls()[1].rate, 30);
}

TEST_F(SpinePlaylist, LongArgumentsAndPathsAreUsedInFull) {
    std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/";
    folder.Write(deep + "film.anm", StandInLpf("film"));
    folder.Write(deep + "list", "short\n");
    folder.Write("short.anm", StandInLpf("short"));
    EXPECT_EQ(RunKinovue({deep + "film", deep + "*.anm", "@" + deep + "list"}, ""), 0);
    EXPECT_EQ(StandInNames(), "film film short");
}

TEST_F(SpinePlaylist, ProjectPrefixesMayGrowPathsPastEightyCharacters) {
    std::string directory = folder.path() + "/" + std::string(40, 'p');
    std::string name(60, 'n');
    folder.Write("PROJECTS.ZVT", "ANIM:    " + directory + "\n");
    folder.Write(std::string(40, 'p') + "/" + name + ".anm", StandInLpf("far"));
    folder.Write(std::string(40, 'p') + "/list", "ANIM:" + name.substr(0, 50) + "\n");
    folder.Write(std::string(40, 'p') + "/" + name.substr(0, 50) + ".anm", StandInLpf("near"));
    EXPECT_EQ(RunKinovue({"anim:" + name, "ANIM:\\*.anm", "@ANIM:list"}, ""), 0);
    EXPECT_EQ(StandInNames(), "far near far near");
}

TEST_F(SpinePlaylist, RootPatternFindsItsMatchesInTheRoot) {
    folder.Write("a.anm", StandInLpf("a"));
    folder.Write("sub/b.anm", StandInLpf("b"));
    setenv("KINO_DRIVES", ("C=" + folder.path()).c_str(), 1);
    DosResetDrives();
    std::filesystem::current_path(folder.path() + "/sub");
    EXPECT_EQ(RunKinovue({"\\*.anm", "C:\\*.anm", "C:*.anm"}, ""), 0);
    std::filesystem::current_path(folder.path());
    unsetenv("KINO_DRIVES");
    DosResetDrives();
    EXPECT_EQ(StandInNames(), "a a b");
}

TEST_F(SpinePlaylist, StartUpWithoutMemoryEndsWithAMessage) {
    folder.Write("a.anm", StandInLpf("a"));
    for (long calls : {0L, 1L, 2L}) {
        SCOPED_TRACE(calls);
        UseStandInDecoders();
        long before = DosBlocksInUse();
        DosFailAllocAfter(calls, -1);
        std::string output;
        EXPECT_EQ(RunKinovue({"-m", "a"}, "", &output), 1);
        DosAllocNormal();
        EXPECT_EQ(output, "KINOVUE: not enough memory to play animations.\n");
        EXPECT_TRUE(StandInCalls().empty());
        EXPECT_EQ(DosBlocksInUse(), before);
        EXPECT_EQ(folder.Read("kinovue.zvt"), "not blanking\r\n");
        std::vector<std::string> modes = LogLines(PcHeadlessLog(), "mode");
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].substr(modes[0].size() - 3), " 03");
    }
}

} // namespace
