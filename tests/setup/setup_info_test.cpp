// SETUP.INF: the parser's rules and every query code, one table of files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/setup_info.h"
#include "setup_test_support.h"

namespace {

struct Query {
    uint16_t code;
    uint16_t index;
    const char* in; // buffer in (SI_LOAD, SI_FINDFILE); null otherwise
    int32_t result;
    const char* text; // expected text out; null when the code copies none
};

struct InfCase {
    const char* name;
    std::string file;
    std::vector<Query> queries;
};

const std::string kSample = "; information file of a sample product\r\n"
                            "[Application]\r\n"
                            "AppName = Sample Viewer\r\n"
                            "DefDir = C:\\SAMPLE\r\n"
                            "SpaceNeeded = 800\r\n"
                            "DefPMGroup = SAMPLE.GRP, Sample Group\r\n"
                            "\r\n"
                            "[Disks]\r\n"
                            "1 = Program Disk\r\n"
                            "2 = Data Disk\r\n"
                            "\r\n"
                            "[Dirs]\r\n"
                            "1 = VIEWER\r\n"
                            "2 = VIEWER\\DATA\r\n"
                            "\r\n"
                            "[Files]\r\n"
                            "Viewer program, VIEWER.EXE, 1, 1, N\r\n"
                            "Sample data, DATA.ZIP, 2, 2, Y\r\n"
                            "\r\n"
                            "[PM Info]\r\n"
                            "VIEWER.EXE, Sample Viewer, VIEWER.EXE, 0\r\n"
                            "[End]\r\n";

// With CR LF, bare LF (mended) and none at all on the last line.
std::string WithLineEnds(const std::string& crlf, const char* end) {
    std::string out;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') {
            out += end;
            ++i;
        } else {
            out += crlf[i];
        }
    }
    return out;
}

const std::vector<Query> kSampleQueries = {
    {SI_APPNAME, 0, nullptr, 0, "Sample Viewer"},
    {SI_DEFDIR, 0, nullptr, 0, "C:\\SAMPLE"},
    {SI_SPACENEEDED, 0, nullptr, 800, nullptr},
    {SI_GROUPFILE, 0, nullptr, 0, "SAMPLE.GRP"},
    {SI_GROUPNAME, 0, nullptr, 0, "Sample Group"},
    {SI_DISKCOUNT, 0, nullptr, 2, nullptr},
    {SI_DISKLABEL, 1, nullptr, 0, "Data Disk"},
    {SI_FINDDISK, 2, nullptr, 1, nullptr},
    {SI_FINDDISK, 3, nullptr, -1, nullptr},
    {SI_DIRCOUNT, 0, nullptr, 2, nullptr},
    {SI_DIRPATH, 1, nullptr, 0, "VIEWER\\DATA"},
    {SI_FINDDIR, 1, nullptr, 0, nullptr},
    {SI_FINDDIR, 7, nullptr, -1, nullptr},
    {SI_FILECOUNT, 0, nullptr, 2, nullptr},
    {SI_FILETEXT, 0, nullptr, 0, "Viewer program"},
    {SI_FILENAME, 1, nullptr, 0, "DATA.ZIP"},
    {SI_FILEDIR, 1, nullptr, 2, "VIEWER\\DATA"},
    {SI_FILEDISK, 1, nullptr, 2, "Data Disk"},
    {SI_FILEARCHIVE, 0, nullptr, 0, nullptr},
    {SI_FILEARCHIVE, 1, nullptr, 1, nullptr},
    {SI_FINDFILE, 0, "data.zip", 1, nullptr},
    {SI_FINDFILE, 0, "NONE.EXE", -1, nullptr},
    {SI_ITEMCOUNT, 0, nullptr, 1, nullptr},
    {SI_ITEMPROGRAM, 0, nullptr, 0, "VIEWER.EXE"},
    {SI_ITEMTITLE, 0, nullptr, 0, "Sample Viewer"},
    {SI_ITEMICON, 0, nullptr, 0, "VIEWER.EXE"},
    {23, 0, nullptr, 0, nullptr},
    {0xFFFF, 0, nullptr, 0, nullptr},
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::vector<InfCase> Cases() {
    std::vector<InfCase> cases;
    cases.push_back({"sample_crlf", kSample, kSampleQueries});
    cases.push_back({"sample_bare_lf", WithLineEnds(kSample, "\n"), kSampleQueries});
    cases.push_back({"empty_file",
                     "",
                     {{SI_APPNAME, 0, nullptr, 0, ""},
                      {SI_DISKCOUNT, 0, nullptr, 0, nullptr},
                      {SI_DIRCOUNT, 0, nullptr, 0, nullptr},
                      {SI_FILECOUNT, 0, nullptr, 0, nullptr},
                      {SI_ITEMCOUNT, 0, nullptr, 0, nullptr},
                      {SI_SPACENEEDED, 0, nullptr, 0, nullptr}}});
    cases.push_back({"no_end_and_no_last_line_end",
                     "[Dirs]\r\n1 = A\r\n2 = B",
                     {{SI_DIRCOUNT, 0, nullptr, 2, nullptr}, {SI_DIRPATH, 1, nullptr, 0, "B"}}});
    cases.push_back({"nothing_after_end",
                     "[Dirs]\r\n1 = A\r\n[End]\r\n2 = B\r\n[Application]\r\nAppName = X\r\n",
                     {{SI_DIRCOUNT, 0, nullptr, 1, nullptr}, {SI_APPNAME, 0, nullptr, 0, ""}}});
    cases.push_back({"section_names",
                     "[files]\r\na, A, 1, 1, N\r\n[FILES]\r\nb, B, 1, 1, N\r\n"
                     "[ Files ]\r\nc, C, 1, 1, N\r\n[Files] ; copy list\r\nd, D, 1, 1, N\r\n"
                     "[Unknown]\r\ne, E, 1, 1, N\r\n",
                     {{SI_FILECOUNT, 0, nullptr, 2, nullptr}, {SI_FILENAME, 1, nullptr, 0, "B"}}});
    cases.push_back({"lines_before_first_header_ignored",
                     "AppName = Early\r\n1, X.EXE, 1, 1, N\r\n[Application]\r\nDefDir=C:\\A\r\n",
                     {{SI_APPNAME, 0, nullptr, 0, ""}, {SI_DEFDIR, 0, nullptr, 0, "C:\\A"}}});
    cases.push_back({"semicolon_inside_a_value",
                     "[Application]\r\nDefDir = C:\\ANIM ; default\r\n  ; a comment\r\n",
                     {{SI_DEFDIR, 0, nullptr, 0, "C:\\ANIM ; default"}}});
    cases.push_back(
        {"keys_ignore_case_later_wins_unknown_ignored",
         "[Application]\r\nappname = One\r\nAPPNAME = Two\r\nColour = red\r\n"
         "spaceneeded=800K\r\n",
         {{SI_APPNAME, 0, nullptr, 0, "Two"}, {SI_SPACENEEDED, 0, nullptr, 800, nullptr}}});
    cases.push_back({"archive_flags",
                     "[Files]\r\nViewer, VIEWER.EXE, 2, 1, yes\r\nViewer, VIEWER.EXE, 2, 1, N\r\n"
                     "Viewer, VIEWER.EXE, 2, 1, no\r\nA, B.ZIP, 2, 1, Y, more, commas\r\n"
                     "Short, S.EXE, 2, 1\r\nTooShort, T.EXE, 2\r\n",
                     {{SI_FILECOUNT, 0, nullptr, 5, nullptr},
                      {SI_FILEARCHIVE, 0, nullptr, 1, nullptr},
                      {SI_FILEARCHIVE, 1, nullptr, 0, nullptr},
                      {SI_FILEARCHIVE, 2, nullptr, 0, nullptr},
                      {SI_FILEARCHIVE, 3, nullptr, 1, nullptr},
                      {SI_FILEARCHIVE, 4, nullptr, 0, nullptr},
                      {SI_FILEDIR, 0, nullptr, 2, ""},
                      {SI_FILEDISK, 0, nullptr, 1, ""}}});
    cases.push_back({"pm_info_fields",
                     "[Files]\r\nv, VIEWER.EXE, 4, 1, N\r\ni, ICONS.DLL, 5, 1, N\r\n"
                     "[Dirs]\r\n4 = BIN\r\n5 = ICONS\r\n"
                     "[PM Info]\r\nVIEWER.EXE, Viewer\r\nVIEWER.EXE, Two, ICONS.DLL\r\n"
                     "viewer.exe, Three, icons.dll, 3\r\nVIEWER.EXE, Four, MISSING.ICO, 2\r\n"
                     "LONELY.EXE\r\n",
                     {{SI_ITEMCOUNT, 0, nullptr, 4, nullptr},
                      {SI_ITEMICON, 0, nullptr, 0, "VIEWER.EXE"},
                      {SI_ITEMPROGRAM, 0, nullptr, 0, "VIEWER.EXE"},
                      {SI_ITEMICON, 1, nullptr, 1, "ICONS.DLL"},
                      {SI_ITEMICON, 2, nullptr, (3 << 16) | 1, "icons.dll"},
                      {SI_ITEMICON, 3, nullptr, (2 << 16) | 0xFFFF, "MISSING.ICO"},
                      {SI_ITEMPROGRAM, 2, nullptr, 0, "viewer.exe"}}});
    cases.push_back({"duplicates",
                     "[Dirs]\r\n1 = FIRST\r\n1 = SECOND\r\n[Disks]\r\n3 = Old\r\n3 = New\r\n"
                     "[Files]\r\na, A.DAT, 1, 3, N\r\nb, a.dat, 2, 3, N\r\n",
                     {{SI_FINDDIR, 1, nullptr, 1, nullptr},
                      {SI_FINDDISK, 3, nullptr, 1, nullptr},
                      {SI_FILEDIR, 0, nullptr, 1, "SECOND"},
                      {SI_FILEDISK, 0, nullptr, 3, "New"},
                      {SI_FINDFILE, 0, "A.DAT", 1, nullptr},
                      {SI_FINDFILE, 0, "B.DAT", -1, nullptr}}});
    cases.push_back({"bare_cr_loses_a_character",
                     "[Dirs]\r1 = ONE\r22 = TWO\r",
                     {{SI_DIRCOUNT, 0, nullptr, 2, nullptr},
                      {SI_FINDDIR, 0, nullptr, 0, nullptr},
                      {SI_FINDDIR, 2, nullptr, 1, nullptr},
                      {SI_DIRPATH, 1, nullptr, 0, "TWO"}}});
    cases.push_back(
        {"group_without_file_or_comma",
         "[Application]\r\nDefPMGroup = , Sample Group\r\n",
         {{SI_GROUPFILE, 0, nullptr, 0, ""}, {SI_GROUPNAME, 0, nullptr, 0, "Sample Group"}}});
    cases.push_back({"group_without_comma_names_the_group",
                     "[Application]\r\nDefPMGroup = Kino\r\n",
                     {{SI_GROUPFILE, 0, nullptr, 0, ""}, {SI_GROUPNAME, 0, nullptr, 0, "Kino"}}});
    cases.push_back(
        {"line_without_equals_ignored",
         "[Disks]\r\nno equals here\r\n1 = Disk\r\n",
         {{SI_DISKCOUNT, 0, nullptr, 1, nullptr}, {SI_DISKLABEL, 0, nullptr, 0, "Disk"}}});
    cases.push_back({"numbers",
                     "[Application]\r\nSpaceNeeded = 65536\r\n[Dirs]\r\n-5 = NEG\r\n 12abc = X\r\n",
                     {{SI_SPACENEEDED, 0, nullptr, 0, nullptr},
                      {SI_FINDDIR, 0, nullptr, 0, nullptr},
                      {SI_FINDDIR, 12, nullptr, 1, nullptr}}});
    cases.push_back({"index_beyond_the_count",
                     "[Dirs]\r\n1 = A\r\n",
                     {{SI_DIRPATH, 5, nullptr, -1, ""}, {SI_FILENAME, 0, nullptr, -1, ""}}});
    return cases;
}

class SetupInfoTest : public ::testing::Test {
  protected:
    SetupSandbox box;
};

TEST_F(SetupInfoTest, TableOfFiles) {
    for (const InfCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        box.WriteFile("SETUP.INF", c.file);
        std::string path = box.root + "/SETUP.INF";
        std::vector<char> pathBuffer(path.begin(), path.end());
        pathBuffer.push_back('\0');
        ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, pathBuffer.data()), 0);
        for (const Query& q : c.queries) {
            SCOPED_TRACE("code " + std::to_string(q.code) + " index " + std::to_string(q.index));
            char buffer[256];
            std::memset(buffer, '#', sizeof buffer);
            buffer[sizeof buffer - 1] = '\0';
            if (q.in != nullptr) std::strcpy(buffer, q.in);
            EXPECT_EQ(GetSetupInfo(q.code, q.index, buffer), q.result);
            if (q.text != nullptr) {
                EXPECT_STREQ(buffer, q.text);
            }
        }
    }
}

TEST_F(SetupInfoTest, LongTextsAreCutToTheirCapacity) {
    box.WriteFile("SETUP.INF", "[Application]\r\nAppName = " + Repeat('a', 60) +
                                   "\r\n[Dirs]\r\n1 = " + Repeat('D', 120) +
                                   "\r\n[Disks]\r\n1 = " + Repeat('L', 200) + "\r\n[Files]\r\n" +
                                   Repeat('t', 60) + ", " + Repeat('n', 20) + ", 1, 1, N\r\n");
    std::string path = box.root + "/SETUP.INF";
    ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, path.data()), 0);
    char buffer[256];
    GetSetupInfo(SI_APPNAME, 0, buffer);
    EXPECT_EQ(std::string(buffer), Repeat('a', SI_APPNAME_MAX));
    GetSetupInfo(SI_DIRPATH, 0, buffer);
    EXPECT_EQ(std::string(buffer), Repeat('D', SI_DIRPATH_MAX));
    GetSetupInfo(SI_DISKLABEL, 0, buffer);
    EXPECT_EQ(std::string(buffer), Repeat('L', SI_DISKLABEL_MAX));
    GetSetupInfo(SI_FILETEXT, 0, buffer);
    EXPECT_EQ(std::string(buffer), Repeat('t', SI_FILETEXT_MAX));
    GetSetupInfo(SI_FILENAME, 0, buffer);
    EXPECT_EQ(std::string(buffer), Repeat('n', SI_FILENAME_MAX));
}

TEST_F(SetupInfoTest, TablesHoldTheirSizeAndNoMore) {
    std::string file = "[Disks]\r\n";
    for (int i = 0; i < 15; ++i)
        file += std::to_string(i) + " = D\r\n";
    file += "[Dirs]\r\n";
    for (int i = 0; i < 150; ++i)
        file += std::to_string(i) + " = D\r\n";
    file += "[Files]\r\n";
    for (int i = 0; i < 250; ++i)
        file += "t, F" + std::to_string(i) + ", 1, 1, N\r\n";
    file += "[PM Info]\r\n";
    for (int i = 0; i < 30; ++i)
        file += "F1, T\r\n";
    ASSERT_LT(file.size(), 20000u);
    box.WriteFile("SETUP.INF", file);
    std::string path = box.root + "/SETUP.INF";
    ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, path.data()), 0);
    EXPECT_EQ(GetSetupInfo(SI_DISKCOUNT, 0, nullptr), SI_MAXDISKS);
    EXPECT_EQ(GetSetupInfo(SI_DIRCOUNT, 0, nullptr), SI_MAXDIRS);
    EXPECT_EQ(GetSetupInfo(SI_FILECOUNT, 0, nullptr), SI_MAXFILES);
    EXPECT_EQ(GetSetupInfo(SI_ITEMCOUNT, 0, nullptr), SI_MAXITEMS);
}

TEST_F(SetupInfoTest, OnlyTheFirst20000BytesAreRead) {
    std::string file = "[Dirs]\r\n";
    file += std::string(20000 - file.size() - 8, ';') + "\r\n1 = AB";
    file += "CD\r\n2 = LATE\r\n";
    box.WriteFile("SETUP.INF", file);
    std::string path = box.root + "/SETUP.INF";
    ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, path.data()), 0);
    char buffer[64];
    EXPECT_EQ(GetSetupInfo(SI_DIRCOUNT, 0, nullptr), 1);
    GetSetupInfo(SI_DIRPATH, 0, buffer);
    EXPECT_STREQ(buffer, "AB");
}

TEST_F(SetupInfoTest, LoadFailuresAndAFreshStartEachLoad) {
    box.WriteFile("SETUP.INF", kSample);
    std::string path = box.root + "/SETUP.INF";
    ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, path.data()), 0);
    std::string missing = box.root + "/NONE.INF";
    EXPECT_EQ(GetSetupInfo(SI_LOAD, 0, missing.data()), 2);
    box.WriteFile("OTHER.INF", "[Dirs]\r\n9 = NINE\r\n");
    std::string other = box.root + "/other.inf"; // found ignoring case
    ASSERT_EQ(GetSetupInfo(SI_LOAD, 0, other.data()), 0);
    EXPECT_EQ(GetSetupInfo(SI_FILECOUNT, 0, nullptr), 0);
    EXPECT_EQ(GetSetupInfo(SI_SPACENEEDED, 0, nullptr), 0);
    EXPECT_EQ(GetSetupInfo(SI_DIRCOUNT, 0, nullptr), 1);
    EXPECT_TRUE(SetupFailGlobalAlloc());
    EXPECT_EQ(GetSetupInfo(SI_LOAD, 0, path.data()), 1);
    SetupGlobalAllocNormal();
}

TEST(SetupInfoHelpers, ParseNumberAndTrimBlanks) {
    static const struct {
        const char* text;
        uint16_t value;
    } kNumbers[] = {{"12abc", 12},    {"", 0},      {"-5", 0},       {" 7", 0},
                    {"65535", 65535}, {"65536", 0}, {"70000", 4464}, {"800K", 800}};
    for (const auto& n : kNumbers)
        EXPECT_EQ(ParseNumber(n.text), n.value) << n.text;
    static const struct {
        const char* text;
        const char* trimmed;
    } kTrims[] = {{"  a b \t", "a b"}, {"\t\t", ""}, {"", ""}, {"x", "x"}, {" \tx", "x"}};
    for (const auto& t : kTrims) {
        char buffer[32];
        std::strcpy(buffer, t.text);
        EXPECT_EQ(TrimBlanks(buffer), buffer);
        EXPECT_STREQ(buffer, t.trimmed) << "'" << t.text << "'";
    }
}

} // namespace
