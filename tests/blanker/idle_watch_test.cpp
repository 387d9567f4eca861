// IdleReel's idle test, command line and state file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "blanker/idle_watch.h"
#include "projects/projects.h"
#include "tests/dos/dos_sandbox.h"

namespace {

TEST(IdleTest, ComparesElapsedTimeModulo32Bits) {
    struct Case {
        uint32_t now, last;
        uint16_t minutes;
        bool exceeded;
    };
    static const Case cases[] = {
        {300000, 0, 5, false},                 // exactly the limit is not enough
        {300001, 0, 5, true},                  // one millisecond more
        {1000300000, 1000000000, 5, false},    // the same away from 0
        {1000300001, 1000000000, 5, true},     //
        {299999u - 5u, 0xFFFFFFFBu, 5, false}, // across the wrap: 299999 ms
        {299996u, 0xFFFFFFFBu, 5, true},       // across the wrap: 300001 ms
        {0, 0xFFFFFFFFu, 5, false},            // 1 ms across the wrap
        {60001, 0, 1, true},                   //
        {60000, 0, 1, false},                  //
        {0, 0, 65535, false},                  // the largest setting
        {3932100000u, 0, 65535, false},        // 65535 minutes exactly
        {3932100001u, 0, 65535, true},         //
        {5, 10, 5, true},                      // "now" before the event: 2^32 - 5 ms have passed
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdleTimeExceeded(c.now, c.last, c.minutes), c.exceeded)
            << "now " << c.now << " last " << c.last << " minutes " << c.minutes;
}

// Each test in a sandbox folder made the current directory.
class BlankerFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(box_.root.empty());
        box_.Drives(nullptr, box_.root);
        ASSERT_EQ(chdir(box_.root.c_str()), 0);
    }
    void TearDown() override { FreeProjects(); }
    std::string State() const { return box_.ReadFile(box_.Path("kinovue.zvt")); }
    bool StateExists() const { return access(box_.Path("kinovue.zvt").c_str(), F_OK) == 0; }
    DosSandbox box_;
};

TEST_F(BlankerFiles, PlayerCommandThroughProjectNames) {
    struct Case {
        const char* projects;
        const char* command; // null: does not fit
    };
    static const Case cases[] = {
        {"", "KINO:\\KINOVUE -s -m -c -d ANIM:\\*.*"},
        {"KINO:    C:\\KINO\r\nANIM:    C:\\KINO\\ANIM\r\n",
         "C:\\KINO\\KINOVUE -s -m -c -d C:\\KINO\\ANIM\\*.*"},
        {"kino: /opt/kino/bin\nanim: /opt/kino/demo\n",
         "/opt/kino/bin\\KINOVUE -s -m -c -d /opt/kino/demo\\*.*"},
        {"ANIM:    C:\\ANIM\r\n", "KINO:\\KINOVUE -s -m -c -d C:\\ANIM\\*.*"}, // KINO missing
        {"KINO:    C:\\\r\nANIM:    D:\\\r\n", "C:\\\\KINOVUE -s -m -c -d D:\\\\*.*"},
    };
    for (const Case& c : cases) {
        box_.MakeFile("PROJECTS.ZVT", c.projects);
        LoadProjects();
        char command[kPlayerCommandSize];
        std::memset(command, '#', sizeof command);
        bool fits = BuildPlayerCommand(command, sizeof command);
        ASSERT_EQ(fits, c.command != nullptr) << c.projects;
        if (c.command) {
            EXPECT_STREQ(command, c.command) << c.projects;
        }
    }
}

TEST_F(BlankerFiles, LongProjectFoldersNeverGiveAShortenedCommand) {
    std::string longDir = "C:\\" + std::string(70, 'k');
    box_.MakeFile("PROJECTS.ZVT", "KINO: " + longDir + "\nANIM: " + longDir + "\n");
    LoadProjects();
    char command[kPlayerCommandSize];
    ASSERT_TRUE(BuildPlayerCommand(command, sizeof command));
    EXPECT_EQ(std::string(command), longDir + "\\KINOVUE -s -m -c -d " + longDir + "\\*.*");
    char small[80];
    std::memset(small, '#', sizeof small);
    EXPECT_FALSE(BuildPlayerCommand(small, sizeof small));
    EXPECT_EQ(small[0], 0);
}

TEST_F(BlankerFiles, StateFileFirstCharacter) {
    struct Case {
        const char* content; // null: no file
        int first;
    };
    static const Case cases[] = {
        {nullptr, -1},
        {"", -1},
        {"not blanking\r\n", 'n'},
        {"blanking\r\n", 'b'},
        {"\r\nnot blanking\r\n", '\n'}, // only the first character counts
    };
    for (const Case& c : cases) {
        unlink(box_.Path("kinovue.zvt").c_str());
        if (c.content) box_.MakeFile("KINOVUE.ZVT", c.content); // any case finds it
        EXPECT_EQ(ReadStateFileFirstChar(), c.first) << (c.content ? c.content : "(none)");
        unlink(box_.Path("KINOVUE.ZVT").c_str());
    }
}

TEST_F(BlankerFiles, StateFileIsWrittenInTextMode) {
    ASSERT_TRUE(WriteStateFile("blanking\n"));
    EXPECT_EQ(State(), "blanking\r\n");
    ASSERT_TRUE(WriteStateFile("blanking\n")); // replaced, not appended
    EXPECT_EQ(State(), "blanking\r\n");
}

TEST_F(BlankerFiles, StateFileThatCannotBeWritten) {
    box_.MakeFile("kinovue.zvt", "not blanking\r\n");
    chmod(box_.Path("kinovue.zvt").c_str(), 0444);
    EXPECT_FALSE(WriteStateFile("blanking\n"));
    EXPECT_EQ(State(), "not blanking\r\n");
    EXPECT_EQ(ReadStateFileFirstChar(), 'n');
}

TEST_F(BlankerFiles, SavedStateFileIsPutBack) {
    // An old file comes back byte for byte, also without a line end or with odd bytes.
    static const std::string contents[] = {"not blanking\r\n", "n", std::string("\0\r\nx\r", 5)};
    for (const std::string& content : contents) {
        box_.MakeFile("kinovue.zvt", content);
        StateFileCopy copy;
        ASSERT_TRUE(SaveStateFile(copy));
        ASSERT_TRUE(WriteStateFile("blanking\n"));
        ASSERT_TRUE(RestoreStateFile(copy));
        EXPECT_EQ(State(), content);
    }
    // No file before: none after.
    unlink(box_.Path("kinovue.zvt").c_str());
    StateFileCopy none;
    ASSERT_TRUE(SaveStateFile(none));
    EXPECT_FALSE(none.existed);
    ASSERT_TRUE(WriteStateFile("blanking\n"));
    ASSERT_TRUE(RestoreStateFile(none));
    EXPECT_FALSE(StateExists());
    // A folder under the name cannot be copied and is left alone.
    box_.MakeDir("kinovue.zvt");
    StateFileCopy folder;
    EXPECT_FALSE(SaveStateFile(folder));
    EXPECT_FALSE(RestoreStateFile(folder));
}

} // namespace
