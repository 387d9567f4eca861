// Project registration and the joining of directories and relative paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_projects.h"
#include "setup/setup_state.h"
#include "setup_test_support.h"

namespace {

TEST(DirSeparator, RootsGetNone) {
    static const struct {
        const char* dir;
        const char* separator;
    } kCases[] = {
        {"A:\\", ""}, {"C:\\SAMPLE", "\\"}, {"C:\\SAMPLE\\", ""}, {"", "\\"}, {"B:", "\\"}};
    for (const auto& c : kCases)
        EXPECT_STREQ(DirSeparator(c.dir), c.separator) << c.dir;
}

struct ProjectsCase {
    const char* name;
    std::string source;           // the distribution's projects.zvt; "-": none
    const char* destDirBelowRoot; // "" for the sandbox drive's root
    int result;
    const char* written; // the destination file afterwards (text mode: CR LF on disk)
};

const std::vector<ProjectsCase> kCases = {
    {"top_and_below", "KINO: C:\\SAMPLE\\VIEWER\r\nANIM: C:\\SAMPLE\r\n", "APPS", 1,
     "KINO:    D:\\APPS\\VIEWER\r\nANIM:    D:\\APPS\r\n"},
    {"deeper", "DATA: C:\\SAMPLE\\VIEWER\\DATA\r\n", "APPS", 1,
     "DATA:    D:\\APPS\\VIEWER\\DATA\r\n"},
    {"blanks_and_third_word", "   KINO:\t\t  C:\\SAMPLE\\VIEWER  extra words\r\n", "APPS", 1,
     "KINO:    D:\\APPS\\VIEWER\r\n"},
    {"root_destination_no_double_backslash", "KINO: C:\\SAMPLE\\VIEWER\r\nANIM: C:\\SAMPLE\r\n", "",
     1, "KINO:    D:\\VIEWER\r\nANIM:    D:\\\r\n"},
    {"bare_lf_and_no_last_line_end", "KINO: C:\\S\\K\nANIM: C:\\S", "APPS", 1,
     "KINO:    D:\\APPS\\K\r\nANIM:    D:\\APPS\r\n"},
    // A failed registration leaves no half-written file behind.
    {"empty_line_in_the_middle_fails", "KINO: C:\\S\\K\r\n\r\nANIM: C:\\S\r\n", "APPS", 0, ""},
    {"empty_line_at_the_end_fails", "KINO: C:\\S\\K\r\n\r\n", "APPS", 0, ""},
    {"one_word_fails", "KINO:\r\n", "APPS", 0, ""},
    {"no_backslash_fails", "KINO: C:SAMPLE\r\nANIM: C:\\S\r\n", "APPS", 0, ""},
    {"no_source_file", "-", "APPS", 0, ""},
    {"line_of_80_characters_fails", "K:" + std::string(70, ' ') + "C:\\S\\ABC\r\n", "APPS", 0, ""},
    {"line_of_79_characters_works", "K:" + std::string(69, ' ') + "C:\\S\\ABC\r\n", "APPS", 1,
     "K:    D:\\APPS\\ABC\r\n"},
    {"converted_line_too_long_fails",
     "KINO: C:\\S\\01234567890123456789012345678901234567890123456789012345678901234\r\n", "APPS",
     0, ""},
};

TEST(RegisterProjects, TableOfSourceFiles) {
    for (const ProjectsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetupSandbox box;
        setenv("KINO_DRIVES", ("A=" + box.Path("disk") + ";D=" + box.Path("dest")).c_str(), 1);
        DosResetDrives();
        box.WriteFile("disk/SETUP.INF", "");
        if (c.source != "-") box.WriteFile("disk/PROJECTS.ZVT", c.source);
        std::filesystem::create_directories(box.Path("dest/APPS"));
        std::string dest = std::string("D:\\") + c.destDirBelowRoot;
        EXPECT_EQ(RegisterProjects("A:\\", dest.c_str()), c.result);
        std::string written = std::string("dest/") + c.destDirBelowRoot +
                              (c.destDirBelowRoot[0] != '\0' ? "/" : "") + "projects.zvt";
        EXPECT_EQ(box.ReadFile(written), c.written);
        if (c.result == 0) {
            EXPECT_FALSE(box.Exists(written));
        }
    }
}

TEST(RegisterProjects, AFailedRunLeavesNothingForTheNextToKeep) {
    SetupSandbox box;
    setenv("KINO_DRIVES", ("A=" + box.Path("disk") + ";D=" + box.Path("dest")).c_str(), 1);
    DosResetDrives();
    std::filesystem::create_directories(box.Path("dest/APPS"));
    box.WriteFile("disk/PROJECTS.ZVT", "KINO: C:\\S\\K\r\n\r\nANIM: C:\\S\r\n");
    EXPECT_EQ(RegisterProjects("A:\\", "D:\\APPS"), 0);
    box.WriteFile("disk/PROJECTS.ZVT", "KINO: C:\\S\\K\r\nANIM: C:\\S\r\n");
    EXPECT_EQ(RegisterProjects("A:\\", "D:\\APPS"), 1);
    EXPECT_EQ(box.ReadFile("dest/APPS/projects.zvt"),
              "KINO:    D:\\APPS\\K\r\nANIM:    D:\\APPS\r\n");
}

TEST(RegisterProjects, AnExistingFileIsKept) {
    SetupSandbox box;
    setenv("KINO_DRIVES", ("A=" + box.Path("disk") + ";D=" + box.Path("dest")).c_str(), 1);
    DosResetDrives();
    box.WriteFile("disk/INSTALL/PROJECTS.ZVT", "KINO: C:\\S\\K\r\n");
    box.WriteFile("dest/APPS/PROJECTS.ZVT", "MINE: X:\\Y\r\n");
    // A source directory that does not end with a backslash (typed into the
    // insert-disk dialog) is joined with one.
    EXPECT_EQ(RegisterProjects("A:\\INSTALL", "D:\\APPS"), 1);
    EXPECT_EQ(box.ReadFile("dest/APPS/PROJECTS.ZVT"), "MINE: X:\\Y\r\n");
    std::filesystem::remove(box.Path("dest/APPS/PROJECTS.ZVT"));
    EXPECT_EQ(RegisterProjects("A:\\INSTALL", "D:\\APPS"), 1);
    EXPECT_EQ(box.ReadFile("dest/APPS/projects.zvt"), "KINO:    D:\\APPS\\K\r\n");
}

} // namespace
