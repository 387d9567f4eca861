// Whole runs of the program with stand-in decoders and scripted input,
// compared with their expected capture logs (golden/spine_<name>.log). Set
// KINO_UPDATE_GOLDEN=1 to write the logs afresh after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/pc/headless.h"
#include "spine_support.h"

namespace {

struct GoldenCase {
    const char* name;
    std::vector<std::string> words;
    const char* script;
};

TEST(SpineGolden, ScriptedRunsMatchTheirLogs) {
    const GoldenCase cases[] = {
        // Space in the 2nd wait pauses before the 3rd frame's wait; the step
        // at 3000 lets it go; Enter at 4000 makes the next frame due one
        // period (153) later; Q ends everything.
        {"pause_step_quit",
         {"-f30", "-s", "a"},
         "f=2 key space\nt=3000 key space\nt=4000 key enter\nf=6 key q\n"},
        // Fades around the chunky animation, the planar one after it, and F1
        // in the middle changes the rate of what follows.
        {"fades_and_kinds", {"-d", "-s", "a", "p.iff"}, "f=2 key f1\n"},
        // The blanker's command line: continuous play until the mouse moves.
        {"mouse_abort", {"-s", "-m", "-c", "-d", "*.*"}, "f=5 mouse 300 50\n"},
    };
    ScratchFolder folder;
    folder.Write("a.anm", StandInLpf("a", 3));
    folder.Write("p.iff", StandInIff("p", 2));
    folder.Write("readme.txt", "not an animation\n");
    bool update = std::getenv("KINO_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandInDecoders();
        EXPECT_EQ(RunKinovue(c.words, c.script), 0);
        std::string log = PcHeadlessLog();
        std::string path =
            std::string(KINO_SOURCE_DIR) + "/tests/player/golden/spine_" + c.name + ".log";
        if (update) {
            std::ofstream(path, std::ios::binary) << log;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(log, expected.str());
    }
    UseRealDecoders();
}

} // namespace
