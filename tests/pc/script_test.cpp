// The headless driver's script language, line by line.
#include <gtest/gtest.h>

#include "platform/pc/headless/script.h"

namespace {

struct Good {
    const char* line;
    bool atFrame;
    uint64_t when;
    PcScriptAction action;
    unsigned codeCount;
    uint8_t code0, code1;
    int x, y;
    uint16_t buttons;
};

const Good kGood[] = {
    {"f=1 key esc", true, 1, PcScriptAction::Key, 1, 0x1B, 0, 0, 0, 0},
    {"t=0 key enter", false, 0, PcScriptAction::Key, 1, 0x0D, 0, 0, 0, 0},
    {"f=3 key space", true, 3, PcScriptAction::Key, 1, 0x20, 0, 0, 0, 0},
    {"f=2 key f1", true, 2, PcScriptAction::Key, 2, 0, 0x3B, 0, 0, 0},
    {"f=2 key F10", true, 2, PcScriptAction::Key, 2, 0, 0x44, 0, 0, 0},
    {"f=2 key f", true, 2, PcScriptAction::Key, 1, 'f', 0, 0, 0, 0},
    {"f=2 key Q", true, 2, PcScriptAction::Key, 1, 'Q', 0, 0, 0, 0},
    {"f=2 key +", true, 2, PcScriptAction::Key, 1, '+', 0, 0, 0, 0},
    {"f=2 key #", true, 2, PcScriptAction::Key, 1, '#', 0, 0, 0, 0},
    {"f=2 key ; # F1's scan code as a character", true, 2, PcScriptAction::Key, 1, ';', 0, 0, 0, 0},
    {"t=4608 key 0x1b", false, 4608, PcScriptAction::Key, 1, 0x1B, 0, 0, 0, 0},
    {"t=9 key 0x00 0x48", false, 9, PcScriptAction::Key, 2, 0, 0x48, 0, 0, 0},
    {"  T=12   KEY   ESC  ", false, 12, PcScriptAction::Key, 1, 0x1B, 0, 0, 0, 0},
    {"f=5 mouse 639 199", true, 5, PcScriptAction::Mouse, 0, 0, 0, 639, 199, 0},
    {"t=100 button 5", false, 100, PcScriptAction::Button, 0, 0, 0, 0, 0, 5},
    {"t=100 button 0", false, 100, PcScriptAction::Button, 0, 0, 0, 0, 0, 0},
};

TEST(Script, ReadsEachKindOfEvent) {
    for (const Good& g : kGood) {
        PcScript script;
        std::string error;
        ASSERT_TRUE(PcParseScript(g.line, script, error)) << g.line << ": " << error;
        ASSERT_EQ(script.events.size(), 1u) << g.line;
        const PcScriptEvent& e = script.events[0];
        EXPECT_EQ(e.atFrame, g.atFrame) << g.line;
        EXPECT_EQ(e.when, g.when) << g.line;
        EXPECT_EQ(e.action, g.action) << g.line;
        EXPECT_EQ(e.codeCount, g.codeCount) << g.line;
        EXPECT_EQ(e.codes[0], g.code0) << g.line;
        EXPECT_EQ(e.codes[1], g.code1) << g.line;
        EXPECT_EQ(e.x, g.x) << g.line;
        EXPECT_EQ(e.y, g.y) << g.line;
        EXPECT_EQ(e.buttons, g.buttons) << g.line;
        EXPECT_FALSE(script.noMouse);
    }
}

TEST(Script, WholeScriptKeepsOrderCommentsAndNomouse) {
    PcScript script;
    std::string error;
    ASSERT_TRUE(PcParseScript("# a comment line\n"
                              "\n"
                              "nomouse\n"
                              "t=50 key b   # after a\n"
                              "f=1 key a\r\n",
                              script, error))
        << error;
    EXPECT_TRUE(script.noMouse);
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[0].codes[0], 'b');
    EXPECT_EQ(script.events[0].line, 4u);
    EXPECT_EQ(script.events[1].codes[0], 'a');
}

TEST(Script, RefusesLinesItCannotRead) {
    const char* bad[] = {
        "key a",          "f=1",           "f= key a",        "f=x key a",
        "g=1 key a",      "f=1 key",       "f=1 key ab",      "f=1 key f11",
        "f=1 key f0",     "f=1 key a b",   "f=1 key 0x100",   "f=1 key 0x1g",
        "f=1 key 0x00 b", "f=1 key 1 0x2", "f=1 mouse 10",    "f=1 mouse 10 x",
        "f=1 mouse -1 0", "f=1 button 8",  "f=1 button",      "f=1 jump",
        "nomouse please", "t=-5 key a",    "f=1 key f1 0x3b", "t=99999999999999999999 key a",
    };
    for (const char* line : bad) {
        PcScript script;
        std::string error;
        EXPECT_FALSE(PcParseScript(std::string("f=1 key a\n") + line, script, error)) << line;
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

} // namespace
