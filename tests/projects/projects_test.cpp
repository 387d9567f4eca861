// Project names: loading PROJECTS.ZVT from the current directory and
// resolving project-name prefixes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "projects/projects.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a fresh folder of its own, made the current directory.
class ProjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("kino_projects_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        DosAllocNormal();
    }
    void TearDown() override {
        FreeProjects();
        DosAllocNormal();
        fs::current_path(previous_);
        fs::remove_all(dir_);
        unsetenv("KINO_DRIVES");
        DosResetDrives();
    }
    void WriteProjects(const std::string& text) {
        std::ofstream(dir_ / "PROJECTS.ZVT", std::ios::binary) << text;
    }
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (ProjectEntry* e = ProjectList; e; e = e->next)
            out.push_back(std::string(e->name) + " " + e->directory);
        return out;
    }
    static std::string Resolve(const char* path, int16_t* answer) {
        char result[80];
        std::memset(result, '#', sizeof result);
        *answer = ResolveProjectPath(path, result, sizeof result);
        return result;
    }
    fs::path previous_, dir_;
};

TEST_F(ProjectsTest, ResolvesPrefixesAsTheFileSays) {
    WriteProjects("ANIM:    C:\\A\r\n"
                  "ANIM:    C:\\B\r\n"
                  "anim2:\tD:\\X\\\r\n"
                  "NOCOLON    C:\\N\r\n"
                  "lonely\r\n"
                  "\r\n"
                  "KINO:    C:\\KINO   further words here\r\n"
                  "C:    E:\\DRIVE\r\n");
    LoadProjects();
    struct Case {
        const char* path;
        int16_t answer;
        const char* result;
    };
    static const Case cases[] = {
        {"ANIM:\\*.*", 1, "C:\\B\\*.*"}, // the last of two lines wins
        {"ANIM:x.anm", 1, "C:\\B\\x.anm"},
        {"ANIM:", 1, "C:\\B"},
        {"anim:foo", 1, "C:\\B\\foo"},
        {"Anim:/x.anm", 1, "C:\\B/x.anm"},
        {"ANIM2:x", 1, "D:\\X\\\\x"}, // a final backslash gives two
        {"anim2:\\x", 1, "D:\\X\\\\x"},
        {"ANIM:a:b", 1, "C:\\B\\a:b"}, // the first colon splits
        {"KINO:\\KINOVUE -s -m", 1, "C:\\KINO\\KINOVUE -s -m"},
        {"NOCOLON:x", 0, "NOCOLON:x"}, // a name without its colon never matches
        {"OTHER:x", 0, "OTHER:x"},
        {"plain.anm", 0, "plain.anm"},
        {"C:\\file.anm", 1, "E:\\DRIVE\\file.anm"}, // a drive is looked up too
        {"D:\\file.anm", 0, "D:\\file.anm"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        int16_t answer = -1;
        EXPECT_EQ(Resolve(c.path, &answer), c.result) << c.path;
        EXPECT_EQ(answer, c.answer) << c.path;
    }
}

TEST_F(ProjectsTest, ListIsInReverseFileOrderWithEachLineOnce) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"A: C:\\1\nB: C:\\2\nC: C:\\3\n", {"C: C:\\3", "B: C:\\2", "A: C:\\1"}},
        {"A: C:\\1\r\nB: C:\\2", {"B: C:\\2", "A: C:\\1"}}, // no final line break
        {"", {}},
        {"one-word\n  \n\t\n", {}},
        // A long line is read in pieces of 79 characters, each taken as a line:
        // the first piece gives the entry, the lone word after it is skipped.
        {"L: " + std::string(90, 'd') + " \nM: C:\\m\n",
         {"M: C:\\m", "L: " + std::string(76, 'd')}},
        // The second piece of a long line is a line of its own with two words.
        {"P: " + std::string(75, 'p') + " Q: C:\\q\n", {"Q: C:\\q", "P: " + std::string(75, 'p')}},
    };
    for (const Case& c : cases) {
        WriteProjects(c.text);
        LoadProjects(); // also frees the list of the case before
        EXPECT_EQ(Entries(), c.entries) << c.text;
    }
}

TEST_F(ProjectsTest, NoFileMeansEveryPathResolvesToItself) {
    LoadProjects();
    EXPECT_EQ(ProjectList, nullptr);
    int16_t answer = -1;
    EXPECT_EQ(Resolve("ANIM:\\x", &answer), "ANIM:\\x");
    EXPECT_EQ(answer, 0);
}

TEST_F(ProjectsTest, FreeProjectsEmptiesTheList) {
    WriteProjects("ANIM: C:\\A\n");
    LoadProjects();
    ASSERT_NE(ProjectList, nullptr);
    FreeProjects();
    EXPECT_EQ(ProjectList, nullptr);
    int16_t answer = -1;
    EXPECT_EQ(Resolve("ANIM:x", &answer), "ANIM:x");
    EXPECT_EQ(answer, 0);
#if PROJECTS_TEST_BLOCKS
    EXPECT_EQ(DosBlocksInUse(), 0);
#endif
}

TEST_F(ProjectsTest, ResultsThatDoNotFitAreNotCut) {
    WriteProjects("ANIM: C:\\" + std::string(60, 'd') + "\n");
    LoadProjects();
    struct Case {
        const char* path;
        size_t size;
        int16_t answer;
        const char* result;
    };
    static const Case cases[] = {
        // "C:\" + 60 + "\" + 15 = 79 characters: fits exactly in 80.
        {"ANIM:abcdefghijklmnop", 80, 0, "ANIM:abcdefghijklmnop"}, // 80 + NUL: too long
        {"ANIM:abcdefghijklmno", 80, 1, nullptr},
        {"ANIM:x", 20, 0, "ANIM:x"},
        {"plain-but-too-long.anm", 8, 0, ""},
        {"ANIM:x", 1, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size + 8, '#');
        int16_t answer = ResolveProjectPath(c.path, buffer.data(), c.size);
        EXPECT_EQ(answer, c.answer) << c.path;
        std::string expected =
            c.result ? c.result : "C:\\" + std::string(60, 'd') + "\\" + (c.path + 5);
        EXPECT_EQ(std::string(buffer.data()), expected) << c.path;
        for (size_t i = c.size; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], '#') << c.path << " wrote past its buffer at " << i;
    }
    char untouched = '#';
    EXPECT_EQ(ResolveProjectPath("ANIM:x", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(ProjectsTest, DriveRootNeedsNoSecondBackslash) {
    std::string drives = "R=" + dir_.string();
    setenv("KINO_DRIVES", drives.c_str(), 1);
    DosResetDrives();
    ASSERT_EQ(DosCurrentDir(), "R:\\");
    WriteProjects("ANIM: R:\\anims\n");
    LoadProjects();
    EXPECT_EQ(Entries(), std::vector<std::string>{"ANIM: R:\\anims"});
}

#if PROJECTS_TEST_BLOCKS
TEST_F(ProjectsTest, AllocationFailureEndsTheLoadQuietly) {
    WriteProjects("A: C:\\1\nB: C:\\2\nC: C:\\3\n");
    // Each entry takes three blocks: the entry, the name, the directory.
    struct Case {
        long calls;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {0, {}},
        {3, {"A: C:\\1"}},
        {4, {"A: C:\\1"}},
        {5, {"A: C:\\1"}},
        {9, {"C: C:\\3", "B: C:\\2", "A: C:\\1"}},
    };
    for (const Case& c : cases) {
        FreeProjects();
        ASSERT_EQ(DosBlocksInUse(), 0);
        DosFailAllocAfter(c.calls, -1);
        LoadProjects();
        DosAllocNormal();
        EXPECT_EQ(Entries(), c.entries) << c.calls;
        // Nothing of a partly built entry is kept.
        EXPECT_EQ(DosBlocksInUse(), long(3 * c.entries.size())) << c.calls;
    }
}
#endif

} // namespace
