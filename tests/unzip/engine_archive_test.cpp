// The archive walk and the output side on archives built for each case: names
// that try to leave the destination, the failure paths and their messages.
#include <gtest/gtest.h>

#include <functional>

#include "platform/dos/dos.h"
#include "tests/unzip/engine_test_support.h"
#include "tools/zip_writer.h"

using namespace enginetest;

namespace {

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

ZipEntry Stored(const std::string& name, const std::string& content, uint8_t host = kZipHostUnix) {
    ZipEntry e = ZipMakeEntry(name, Text(content));
    e.hostSystem = host;
    e.externalAttributes = host == kZipHostUnix ? 0100644u << 16 : 0x20;
    return e;
}

std::string WriteArchive(const TempDir& tmp, const ZipArchive& archive,
                         const std::string& name = "a.zip") {
    WriteBytes(tmp / name, ZipBuildArchive(archive));
    return tmp / name;
}

// Files anywhere below tmp that are not below tmp/dest.
std::vector<std::string> FilesOutside(const TempDir& tmp) {
    std::vector<std::string> outside;
    for (auto& [path, bytes] : FilesBelow(tmp.path))
        if (path.rfind("dest/", 0) != 0 && path != "a.zip") outside.push_back(path);
    return outside;
}

struct CwdGuard {
    std::string saved = fs::current_path().string();
    ~CwdGuard() { fs::current_path(saved); }
};

struct NameCase {
    const char* name;
    const char* path; // where the file lands below the destination; null: no file
    int result;
};

// "." and ".." never lead out, whichever separator; absolute and drive names
// land below the destination like relative ones.
const NameCase kNameCases[] = {
    {"../up1.txt", "up1.txt", 1},
    {"..\\up2.txt", "up2.txt", 1},
    {"a/../../up3.txt", "a/up3.txt", 1},
    {"a\\..\\..\\up4.txt", "a/up4.txt", 1},
    {"./here/./x.txt", "here/x.txt", 1},
    {"\x16.\x16./up5.txt", "up5.txt", 1}, // dots taken literally are still dots
    {".[old]./up6.txt", "up6.txt", 1},    // so are dots joined by dropped text
    {"\x16/\x16.\x16./up7.txt", "up7.txt", 1},
    {"/abs1.txt", "abs1.txt", 0},
    {"\\abs2.txt", "abs2.txt", 0},
    {"//abs3/x.txt", "abs3/x.txt", 0},
    {"C:/drive1.txt", "drive1.txt", 0},
    {"c:\\drive2.txt", "drive2.txt", 0},
    {"C:..\\up8.txt", "up8.txt", 1},
    {"c\x16:drive3.txt", "c:drive3.txt", 0},
    {"sub/..", nullptr, 2},
    // Directory paths well beyond 79 characters with the destination in front.
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/x.txt",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/x.txt", 0},
    // The 80-character cut leaves ".." as the last component.
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/..x", nullptr,
     2},
};

class MemberName : public testing::TestWithParam<bool> {}; // destination empty or not

TEST_P(MemberName, NeverLeavesTheDestination) {
    const bool emptyDestination = GetParam();
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directories(tmp / "dest");
        ZipArchive archive;
        archive.entries.push_back(Stored(c.name, "inside"));
        std::string zip = WriteArchive(tmp, archive);
        RunResult run;
        if (emptyDestination) {
            CwdGuard guard;
            fs::current_path(tmp / "dest");
            run = Extract(zip, "");
        } else {
            run = Extract(zip, tmp / "dest");
        }
        EXPECT_EQ(run.result, c.result) << run.err;
        EXPECT_EQ(FilesOutside(tmp), std::vector<std::string>{});
        auto files = FilesBelow(tmp / "dest");
        if (c.path) {
            EXPECT_EQ(files.size(), 1u);
            EXPECT_EQ(files[c.path], Text("inside"));
        } else {
            EXPECT_TRUE(files.empty());
        }
        if (c.result == 1) {
            EXPECT_NE(run.err.find("warning:  dropped \"."), std::string::npos) << run.err;
        }
        // Nothing was made outside, not even a directory.
        for (auto& e : fs::directory_iterator(tmp.path))
            EXPECT_TRUE(e.path().filename() == "dest" || e.path().filename() == "a.zip")
                << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Destination, MemberName, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Empty" : "Given"; });

// ---- Failure paths -----------------------------------------------------------

struct FailureCase {
    const char* label;
    // Builds the case in tmp and answers the archive path to extract.
    std::function<std::string(const TempDir&)> build;
    int result;
    const char* err;                // text expected on standard error ("" none)
    const char* out;                // text expected on standard output ("" none)
    std::vector<const char*> files; // files expected below tmp/dest
};

ZipArchive TwoMembers() {
    ZipArchive a;
    a.entries.push_back(Stored("one.txt", "first member"));
    a.entries.push_back(Stored("two.txt", "second member"));
    return a;
}

const std::vector<FailureCase>& FailureCases() {
    static const std::vector<FailureCase> cases = {
        {"missing archive",
         [](const TempDir& t) { return t / "nothere"; },
         9,
         "error:  can't find zipfile [ ",
         "",
         {}},
        {"name without .zip",
         [](const TempDir& t) {
             WriteArchive(t, TwoMembers(), "plain.zip");
             return t / "plain";
         },
         0,
         "",
         "",
         {"one.txt", "two.txt"}},
        {"name of a directory",
         [](const TempDir& t) {
             fs::create_directory(t / "both");
             WriteArchive(t, TwoMembers(), "both.zip");
             return t / "both";
         },
         0,
         "",
         "",
         {"one.txt", "two.txt"}},
        {"shorter than an end record",
         [](const TempDir& t) {
             WriteBytes(t / "short.zip", std::vector<uint8_t>(21, 0));
             return t / "short.zip";
         },
         2,
         "End-of-central-directory signature not found.",
         "",
         {}},
        {"one disk of several",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.thisDisk = 2;
             a.centralDisk = 2;
             return WriteArchive(t, a);
         },
         11,
         "\nerror:  zipfile is part of multi-disk archive (sorry, no can do).\n",
         "",
         {}},
        {"disk 2 of 2",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.thisDisk = 1;
             a.centralDisk = 1;
             return WriteArchive(t, a);
         },
         1,
         "Warning:  zipfile claims to be disk 2 of a two-part archive;",
         "",
         {"one.txt", "two.txt"}},
        {"wrong central offset",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.centralOffset = 0;
             return WriteArchive(t, a);
         },
         3,
         "\nerror:  expected central file header signature not found (file #0).\n",
         "",
         {}},
        {"wrong local offset",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries[0].localHeaderOffset = 5;
             return WriteArchive(t, a);
         },
         3,
         "\none.txt:  bad zipfile offset (can't find local header sig)\n",
         "",
         {"two.txt"}},
        {"local offset beyond the end",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries[1].localHeaderOffset = 1000000;
             return WriteArchive(t, a);
         },
         3,
         "\ntwo.txt:  bad zipfile offset (lseek)\n",
         "",
         {"one.txt"}},
        {"encrypted member",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries[0].flags = 1;
             return WriteArchive(t, a);
         },
         1,
         "one.txt:  encrypted (can't do yet)--skipping.\n",
         "",
         {"two.txt"}},
        {"bad CRC",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries[1].crc = 0x12345678;
             return WriteArchive(t, a);
         },
         1,
         "",
         "\\two.txt:  Bad CRC ",
         {"one.txt", "two.txt"}},
        {"sizes and CRC behind the data",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries[0].dataDescriptor = true;
             a.entries[0].flags = 8;
             return WriteArchive(t, a);
         },
         0,
         "",
         "",
         {"one.txt", "two.txt"}},
        {"junk between directory and end record",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.afterCentral = Text("junk");
             return WriteArchive(t, a);
         },
         1,
         "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n",
         "",
         {"one.txt", "two.txt"}},
        {"file in the way of a directory",
         [](const TempDir& t) {
             ZipArchive a = TwoMembers();
             a.entries.push_back(Stored("one.txt/three.txt", "third"));
             return WriteArchive(t, a);
         },
         2,
         "one.txt:  exists but is not a directory\nunable to process [one.txt/three.txt]\n",
         "",
         {"one.txt", "two.txt"}},
    };
    return cases;
}

TEST(ArchiveFailures, ResultsMessagesAndWhatStillComesOut) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.label);
        TempDir tmp;
        fs::create_directory(tmp / "dest");
        std::string archive = c.build(tmp);
        RunResult run = Extract(archive, tmp / "dest");
        EXPECT_EQ(run.result, c.result) << UnzipResultName(run.result) << "\n" << run.err;
        if (*c.err)
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err, "");
        if (*c.out)
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
        std::set<std::string> expected(c.files.begin(), c.files.end());
        std::set<std::string> got;
        for (auto& [path, bytes] : FilesBelow(tmp / "dest"))
            got.insert(path);
        EXPECT_EQ(got, expected);
        auto files = FilesBelow(tmp / "dest");
        if (files.count("one.txt")) {
            EXPECT_EQ(files["one.txt"], Text("first member"));
        }
    }
}

TEST(ArchiveFailures, MissingArchiveIsReportedWithZipAppended) {
    TempDir tmp;
    RunResult run = Extract(tmp / "nothere", tmp.path);
    EXPECT_EQ(run.result, 9);
    EXPECT_EQ(run.err, "error:  can't find zipfile [ " + (tmp / "nothere.zip") + " ]\n");
}

TEST(ArchiveFailures, ReadOnlyMemberComesOutReadOnlyAndIsNotReplaced) {
    TempDir tmp;
    fs::create_directory(tmp / "dest");
    ZipArchive a;
    a.entries.push_back(Stored("locked.txt", "read only", kZipHostDos));
    a.entries.back().externalAttributes = 0x21; // read-only, archive
    a.entries.back().dosDate = ZipDosDate(1993, 6, 15);
    a.entries.back().dosTime = ZipDosTime(12, 30, 44);
    std::string zip = WriteArchive(tmp, a);
    RunResult first = Extract(zip, tmp / "dest");
    EXPECT_EQ(first.result, 0) << first.err;
    auto perms = fs::status(tmp / "dest/locked.txt").permissions();
    EXPECT_EQ(perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_EQ(ReadBytes(tmp / "dest/locked.txt"), Text("read only"));
    DosFileStatus status;
    ASSERT_TRUE(DosStat((tmp / "dest/locked.txt").c_str(), status));
    RunResult second = Extract(zip, tmp / "dest");
    EXPECT_EQ(second.result, 50);
    EXPECT_EQ(second.err, "Can't create output: " + (tmp / "dest") + "\\locked.txt\n");
    EXPECT_EQ(ReadBytes(tmp / "dest/locked.txt"), Text("read only"));
}

TEST(ArchiveFailures, BufferAllocationFailures) {
    TempDir tmp;
    std::string zip = WriteArchive(tmp, TwoMembers());
    long before = DosBlocksInUse();
    struct {
        long calls;
        const char* err;
    } const cases[] = {
        {0, "error:  can't allocate unzip buffers\n"}, // block buffer
        {1, "error:  can't allocate unzip buffers\n"}, // output buffer
        {2, ""},                                       // code table alone: no message
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.calls);
        DosFailAllocAfter(c.calls, -1);
        RunResult run = Extract(zip, tmp.path);
        DosAllocNormal();
        EXPECT_EQ(run.result, 4);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(DosBlocksInUse(), before);
    }
    RunResult run = Extract(zip, tmp.path);
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(DosBlocksInUse(), before);
}

TEST(ArchiveFailures, MemberDateAndTimeBecomeTheFileTime) {
    TempDir tmp;
    ZipArchive a;
    a.entries.push_back(Stored("dated.txt", "x"));
    a.entries.back().dosDate = ZipDosDate(1992, 2, 29);
    a.entries.back().dosTime = ZipDosTime(23, 59, 58);
    RunResult run = Extract(WriteArchive(tmp, a), tmp.path);
    EXPECT_EQ(run.result, 0);
    struct stat st;
    ASSERT_EQ(stat((tmp / "dated.txt").c_str(), &st), 0);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 92);
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 29);
    EXPECT_EQ(local.tm_hour, 23);
    EXPECT_EQ(local.tm_min, 59);
    EXPECT_EQ(local.tm_sec, 58);
}

// ---- The command --------------------------------------------------------------

int RunCommand(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Kinozip, CreatesTheDestinationAndExitsWithTheResult) {
    const std::string kinozip = std::string(KINO_BIN_DIR) + "/kinozip";
    TempDir tmp;
    EXPECT_EQ(RunCommand(kinozip + " --help >" + (tmp / "help.txt")), 0);
    std::string help(reinterpret_cast<const char*>(ReadBytes(tmp / "help.txt").data()),
                     ReadBytes(tmp / "help.txt").size());
    EXPECT_NE(help.find("ARCHIVE [DESTDIR]"), std::string::npos);

    ZipArchive a = TwoMembers();
    a.entries[1].crc = 1;
    std::string zip = WriteArchive(tmp, a);
    EXPECT_EQ(RunCommand(kinozip + " " + zip + " " + (tmp / "new/deeper") + " >/dev/null"), 1);
    EXPECT_EQ(ReadBytes(tmp / "new/deeper/one.txt"), Text("first member"));
    EXPECT_EQ(RunCommand("cd " + (tmp / "new") + " && " + kinozip + " ../a >/dev/null"), 1);
    EXPECT_EQ(ReadBytes(tmp / "new/one.txt"), Text("first member"));
    EXPECT_EQ(RunCommand(kinozip + " " + (tmp / "none") + " 2>/dev/null"), 9);
}

} // namespace
