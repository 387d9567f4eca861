// The member side: output files, sizes around the 8192-byte buffer, dates,
// read-only members, names as mapped to paths, unknown methods, bad CRCs,
// and names that try to leave the destination.
#include "tests/unzip/cases_support.h"

#include <csignal>
#include <ctime>

#include <sys/resource.h>

using namespace ziptest;

namespace {

ZipEntry Stored(const std::string& name, const std::string& text) {
    return ZipMakeEntry(name, Bytes(text));
}

} // namespace

TEST(MemberCases, StoredSizesAroundTheOutputBuffer) {
    TempDir tmp;
    ZipArchive archive;
    const size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 16385, 100000};
    for (size_t n : sizes) {
        ZipEntry e = ZipMakeEntry("s" + std::to_string(n), RandomBytes(n, uint32_t(n)));
        e.dosDate = ZipDosDate(1994, 6, 1);
        e.dosTime = ZipDosTime(12, 34, 56);
        archive.entries.push_back(e);
    }
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "");
    std::tm local = {};
    local.tm_year = 94;
    local.tm_mon = 5;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_sec = 56;
    local.tm_isdst = -1;
    time_t expected = mktime(&local);
    for (size_t n : sizes) {
        std::string path = tmp / ("out/s" + std::to_string(n));
        EXPECT_TRUE(ReadAll(path) == RandomBytes(n, uint32_t(n))) << n;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << n;
        EXPECT_EQ(st.st_mtime, expected) << n;
    }
}

// The name as given becomes a path: version suffixes, bracketed parts and
// drive prefixes go, spaces become "_", unprintable bytes are dropped, Ctrl-V
// takes the next character as it is, and both slashes separate directories.
TEST(MemberCases, NameMapping) {
    struct Case {
        std::string name;
        std::vector<std::string> tree;
        int code;
        std::string err; // empty: none expected
    };
    const std::string longName(81, 'x');
    const Case cases[] = {
        {"name.ext;2", {"name.ext"}, 0, ""},
        {"[old]name", {"name"}, 0, ""},
        {"<tmp>name2", {"name2"}, 0, ""},
        {"a:b", {"b"}, 0, ""},
        {"c:\\dir\\file", {"dir/", "dir/file"}, 0, ""},
        {"with space", {"with_space"}, 0, ""},
        {"a\x16;b", {"a;b"}, 0, ""},
        {"ct\x01rl\x7Fz", {"ctrlz"}, 0, ""},
        {"sub/dir/", {"sub/", "sub/dir/"}, 2, "conversion of [sub/dir/] failed\n"},
        {"[gone]", {}, 2, "conversion of [[gone]] failed\n"},
        {longName,
         {std::string(80, 'x')},
         1,
         "warning:  filename too long--truncating.\n[ " + std::string(80, 'x') + " ]\n"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored(c.name, "x")};
        archive.entries[0].hostSystem = kZipHostUnix;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_EQ(Tree(tmp / "out"), c.tree) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// Directory paths longer than 79 characters are created in full.
TEST(MemberCases, LongDirectoryPath) {
    TempDir tmp;
    std::string dir(60, 'd');
    std::string name = dir + "/" + std::string(12, 'e') + "/f.txt";
    ZipArchive archive;
    archive.entries = {Stored(name, "deep")};
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / ("out/" + name)) == Bytes("deep"));
}

TEST(MemberCases, PlainFileInTheWay) {
    TempDir tmp;
    mkdir((tmp / "out").c_str(), 0755);
    ASSERT_TRUE(ZipWriteFile(tmp / "out/blocker", Bytes("plain")));
    ZipArchive archive;
    archive.entries = {Stored("blocker/inner.txt", "x"), Stored("ok.txt", "y")};
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, tmp / "out" + "\\blocker:  exists but is not a directory\n"
                                   "unable to process [blocker/inner.txt]\n");
    EXPECT_TRUE(ReadAll(tmp / "out/blocker") == Bytes("plain"));
    EXPECT_TRUE(ReadAll(tmp / "out/ok.txt") == Bytes("y"));
}

// Methods the engine does not know leave an empty file and a warning.
TEST(MemberCases, UnknownMethods) {
    for (uint16_t method : {7, 8, 9, 12, 14, 99}) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {ZipMakeEntry("new.bin", Bytes("deflated data"), method),
                           Stored("old.txt", "kept")};
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << method;
        EXPECT_EQ(r.err, tmp / "out" + "\\new.bin:  unknown compression method\n") << method;
        EXPECT_EQ(Tree(tmp / "out"), std::vector<std::string>{"old.txt"}) << method;
        EXPECT_TRUE(ReadAll(tmp / "out/old.txt") == Bytes("kept")) << method;
    }
}

// The local header's method decides, not the central entry's.
TEST(MemberCases, LocalMethodDecides) {
    TempDir tmp;
    auto data = ZipSampleData(5000, 1);
    ZipEntry e = ZipMakeEntry("m.bin", data, kZipShrunk);
    e.method = 8; // central entry only
    e.localMethod = kZipShrunk;
    ZipArchive archive;
    archive.entries = {e};
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / "out/m.bin") == data);
}

TEST(MemberCases, BadCrcLine) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("Damaged.TXT", "what was stored"), Stored("fine.txt", "fine")};
    uint32_t actual = ZipCrc32(archive.entries[0].data.data(), archive.entries[0].data.size());
    archive.entries[0].crc = 0x1234ABCDu;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 1);
    char line[512];
    std::snprintf(line, sizeof line, "%-12s:  Bad CRC %08x  (should be %08x)\n",
                  (tmp / "out" + "\\damaged.txt").c_str(), actual, 0x1234ABCDu);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadAll(tmp / "out/damaged.txt") == Bytes("what was stored"));
    EXPECT_TRUE(ReadAll(tmp / "out/fine.txt") == Bytes("fine"));

    // A short path is padded to 12 characters.
    ZipArchive shortName;
    shortName.entries = {Stored("a", "b")};
    shortName.entries[0].crc = 1;
    std::string zip = tmp / "short.zip";
    ASSERT_TRUE(ZipWriteFile(zip, ZipBuildArchive(shortName)));
    mkdir((tmp / "o").c_str(), 0755);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((tmp / "o").c_str()), 0);
    r = RunEngine(zip, "");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(r.code, 1);
    std::snprintf(line, sizeof line, "a           :  Bad CRC %08x  (should be 00000001)\n",
                  ZipCrc32(shortName.entries[0].data.data(), 1));
    EXPECT_EQ(r.out, line);
}

// The permission word: host 0 from the read-only attribute, host 3 from the
// mode bits, host 7 from attribute bit 0 (never writable), others writable.
// A read-only member extracted again cannot replace its file.
TEST(MemberCases, ReadOnlyMembers) {
    struct Case {
        uint8_t host;
        uint32_t attributes;
        bool readOnly;
    };
    const Case cases[] = {
        {0, 0x20, false}, {0, 0x21, true}, {3, 0100644u << 16, false}, {3, 0100444u << 16, true},
        {7, 0, true},     {7, 1, true},    {11, 0x01, false},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("file.txt", "content")};
        archive.entries[0].hostSystem = c.host;
        archive.entries[0].externalAttributes = c.attributes;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 0) << int(c.host) << " " << c.attributes << "\n" << r.err;
        EXPECT_TRUE(ReadAll(tmp / "out/file.txt") == Bytes("content"));
        struct stat st;
        ASSERT_EQ(stat((tmp / "out/file.txt").c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << int(c.host) << " " << c.attributes;

        RunResult again = RunEngine(tmp / "test.zip", tmp / "out");
        if (c.readOnly) {
            EXPECT_EQ(again.code, 50) << int(c.host);
            EXPECT_EQ(again.err, "Can't create output: " + tmp / "out" + "\\file.txt\n");
        } else {
            EXPECT_EQ(again.code, 0) << int(c.host) << "\n" << again.err;
        }
        EXPECT_TRUE(ReadAll(tmp / "out/file.txt") == Bytes("content"));
    }
}

// Names never reach outside the destination: "." and ".." components are
// dropped with a warning, whichever separator; absolute and drive-prefixed
// names land inside it without one.
TEST(MemberCases, NamesStayInsideTheDestination) {
    struct Case {
        std::string name;
        bool warned;
    };
    const Case cases[] = {
        {"../evil.txt", true},
        {"..\\evil.txt", true},
        {"a/../../evil.txt", true},
        {"./b/./evil.txt", true},
        {"c:\\..\\evil.txt", true},
        {"[x]..\\evil.txt", true},
        {"/evil.txt", false},
        {"c:/evil.txt", false},
        {"\\\\server\\evil.txt", false},
        // The 80-character cut leaves ".." as the last component.
        {std::string(77, 'p') + "/..x", true},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        mkdir((tmp / "deep").c_str(), 0755);
        ZipArchive archive;
        archive.entries = {Stored(c.name, "evil")};
        archive.entries[0].hostSystem = kZipHostUnix;
        RunResult r = WriteAndRun(tmp, archive, "test.zip", "deep/out");
        EXPECT_EQ(ListDir(tmp.path), (std::vector<std::string>{"deep", "test.zip"})) << c.name;
        EXPECT_EQ(ListDir(tmp / "deep"), std::vector<std::string>{"out"}) << c.name;
        bool found = false;
        for (const auto& f : Tree(tmp / "deep/out"))
            found |= f.ends_with("evil.txt");
        if (c.name.size() < 80) {
            EXPECT_TRUE(found) << c.name;
        }
        if (c.warned) {
            EXPECT_GE(r.code, 1) << c.name;
            EXPECT_FALSE(r.err.empty()) << c.name;
        } else {
            EXPECT_EQ(r.code, 0) << c.name << "\n" << r.err;
            EXPECT_EQ(r.err, "") << c.name;
        }
    }
    EXPECT_FALSE(Exists("/evil.txt"));
}

// With an empty destination the members, and their directories, go below
// the current directory.
TEST(MemberCases, EmptyDestinationIsTheCurrentDirectory) {
    TempDir tmp;
    ASSERT_FALSE(Exists("/kino_zip_sub"));
    ZipArchive archive;
    archive.entries = {Stored("kino_zip_sub/f.txt", "here"), Stored("top.txt", "top")};
    std::string zip = tmp / "cwd.zip";
    ASSERT_TRUE(ZipWriteFile(zip, ZipBuildArchive(archive)));
    mkdir((tmp / "cwd").c_str(), 0755);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((tmp / "cwd").c_str()), 0);
    RunResult r = RunEngine(zip, "");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / "cwd/kino_zip_sub/f.txt") == Bytes("here"));
    EXPECT_TRUE(ReadAll(tmp / "cwd/top.txt") == Bytes("top"));
    EXPECT_FALSE(Exists("/kino_zip_sub"));
}

// A write that comes up short (here: the file size limit) is reported once
// with the path and the system's reason, the member ends with 50 at once and
// leaves no file, not even its temporary one; the next member is still
// extracted.
TEST(MemberCases, ShortWrite) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {ZipMakeEntry("big.bin", RandomBytes(300000, 3), kZipShrunk),
                       Stored("small.txt", "fits")};
    archive.entries[0].dosDate = ZipDosDate(1990, 1, 1);
    std::string zip = tmp / "w.zip";
    ASSERT_TRUE(ZipWriteFile(zip, ZipBuildArchive(archive)));
    mkdir((tmp / "out").c_str(), 0755);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 20000;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    RunResult r = RunEngine(zip, tmp / "out");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r.code, 50);
    EXPECT_EQ(r.err, "Fatal write error.\n" + tmp / "out" + "\\big.bin: File too large\n");
    EXPECT_EQ(Tree(tmp / "out"), std::vector<std::string>{"small.txt"});
    EXPECT_TRUE(ReadAll(tmp / "out/small.txt") == Bytes("fits"));
}

// Deep names are cut to 80 characters before any folder is made: a name of
// 510 levels makes 40 folders at most, not 510.
TEST(MemberCases, DeepNamesCutBeforeFoldersAreMade) {
    TempDir tmp;
    std::string deep;
    for (int i = 0; i < 510; ++i)
        deep += "a/";
    deep += "f.txt";
    ZipArchive archive;
    archive.entries = {Stored(deep, "x"), Stored(std::string(300, 'q') + "/f.txt", "y")};
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 2) << r.err;
    // The cut lands on a separator: nothing is left of the file's name.
    EXPECT_NE(r.err.find("conversion of [" + deep.substr(0, 80) + "] failed\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(Tree(tmp / "out"), std::vector<std::string>{std::string(80, 'q')});
    EXPECT_TRUE(ReadAll(tmp / ("out/" + std::string(80, 'q'))) == Bytes("y"));
}

// The engine's sliced CRC-32 and its byte-at-a-time reference agree with the
// writers' own, for every length and alignment around the slice width, and
// when continued from one call to the next.
TEST(MemberCases, Crc32AgreesWithTheWriters) {
    auto bytes = RandomBytes(4096 + 64, 12);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 255, 1000, 4096}) {
            const uint8_t* p = bytes.data() + offset;
            uint32_t expected = ZipCrc32(p, n);
            EXPECT_EQ(~UnzipCrc32(0xFFFFFFFFu, p, n), expected) << offset << " " << n;
            EXPECT_EQ(~UnzipCrc32Bytewise(0xFFFFFFFFu, p, n), expected) << offset << " " << n;
            uint32_t split = UnzipCrc32(UnzipCrc32(0xFFFFFFFFu, p, n / 3), p + n / 3, n - n / 3);
            EXPECT_EQ(~split, expected) << offset << " " << n;
        }
    }
}
