// The archive side: finding the end record, the directory walk in passes,
// the checks on headers and disks, names as read, and the result codes.
#include "tests/unzip/cases_support.h"

using namespace ziptest;

namespace {

const char kEndRecordMissing[] =
    "\n     End-of-central-directory signature not found.  Either this file is not\n"
    "     a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
    "     latter case the central directory and zipfile comment will be found on\n"
    "     the last disk(s) of this archive.\n";

ZipEntry Stored(const std::string& name, const std::string& text) {
    return ZipMakeEntry(name, Bytes(text));
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ArchiveCases, EndRecordAloneOrTooShort) {
    TempDir tmp;
    ZipArchive empty;
    ASSERT_EQ(ZipBuildArchive(empty).size(), 22u);
    RunResult r = WriteAndRun(tmp, empty);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Tree(tmp / "out").empty());

    for (size_t size : {0, 1, 4, 21}) {
        auto bytes = ZipBuildArchive(empty);
        bytes.resize(size);
        std::string zip = tmp / ("short" + std::to_string(size) + ".zip");
        ASSERT_TRUE(ZipWriteFile(zip, bytes));
        RunResult s = RunEngine(zip, tmp / "out");
        EXPECT_EQ(s.code, 2) << size;
        EXPECT_EQ(s.err, "\nFile:  " + zip + "\n" + kEndRecordMissing) << size;
    }
}

TEST(ArchiveCases, ZipSuffixRetriedAndMissingArchive) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("inside.txt", "found")};
    ASSERT_TRUE(ZipWriteFile(tmp / "pack.zip", ZipBuildArchive(archive)));
    ASSERT_TRUE(ZipWriteFile(tmp / "dir.zip", ZipBuildArchive(archive)));
    mkdir((tmp / "dir").c_str(), 0755);
    mkdir((tmp / "a").c_str(), 0755);
    mkdir((tmp / "b").c_str(), 0755);

    RunResult r = RunEngine(tmp / "pack", tmp / "a");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / "a/inside.txt") == Bytes("found"));
    r = RunEngine(tmp / "dir", tmp / "b"); // a directory of that name
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / "b/inside.txt") == Bytes("found"));

    r = RunEngine(tmp / "none", tmp / "a");
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.err, "error:  can't find zipfile [ " + tmp / "none.zip" + " ]\n");
}

// The end record is found wherever it lies relative to the 512-byte blocks
// and the tail behind the last whole block, also when its signature runs
// across a block boundary.
TEST(ArchiveCases, EndRecordAtEveryBlockPosition) {
    TempDir tmp;
    const std::string fixedPart = "a.txt"; // local 30 + 5 + data, central 46 + 5
    int runs = 0;
    for (int recordAt : {0, 1, 2, 3, 488, 489, 490, 491, 492, 508, 509, 510, 511}) {
        for (int comment : {0, 1, 17, 18, 19, 20, 21, 22, 23, 100, 467, 468, 490, 491, 512, 600}) {
            size_t dataSize = size_t(512 + recordAt - 86);
            std::string content(dataSize, 'd');
            ZipArchive archive;
            archive.entries = {Stored(fixedPart, content)};
            archive.comment = std::string(size_t(comment), 'c');
            std::string zip = tmp / "pos.zip";
            auto bytes = ZipBuildArchive(archive);
            ASSERT_EQ(bytes[size_t(512 + recordAt)], 0x50);
            ASSERT_TRUE(ZipWriteFile(zip, bytes));
            std::string out = tmp / "out";
            mkdir(out.c_str(), 0755);
            RunResult r = RunEngine(zip, out);
            EXPECT_EQ(r.code, 0) << "record at block offset " << recordAt << ", comment " << comment
                                 << "\n"
                                 << r.err;
            EXPECT_EQ(ReadAll(out + "/a.txt").size(), dataSize) << recordAt << " " << comment;
            unlink((out + "/a.txt").c_str());
            ++runs;
        }
    }
    EXPECT_EQ(runs, 13 * 16);
}

// A comment of 65535 bytes: the record 65557 bytes from the end is still
// found; a signature inside the comment, nearer the end, is taken instead.
TEST(ArchiveCases, LongestCommentAndFalseSignature) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("member.txt", std::string(70000, 'm'))};
    archive.comment = std::string(65535, 'c');
    RunResult r = WriteAndRun(tmp, archive, "long.zip", "long");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadAll(tmp / "long/member.txt").size(), 70000u);

    // The false record claims no members and points its directory at the
    // real end record, so that taking it is visible as nothing extracted.
    uint32_t realEnd = uint32_t(ZipBuildArchive(archive).size() - 22 - 65535);
    ZipArchive fake;
    fake.centralOffset = realEnd;
    auto record = ZipBuildArchive(fake);
    std::string comment(65535, 'c');
    std::copy(record.begin(), record.end(), comment.begin() + 60000);
    archive.comment = comment;
    r = WriteAndRun(tmp, archive, "fake.zip", "fake");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Tree(tmp / "fake").empty());
}

// 200 members take four passes of at most 64; they come out in directory
// order (the last member of a name wins, with a line naming both) and all of
// them are extracted.
TEST(ArchiveCases, PassesOf64InDirectoryOrder) {
    for (int count : {64, 65, 200}) {
        TempDir tmp;
        ZipArchive archive;
        for (int i = 0; i < count - 1; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "dir%d/member_with_a_longer_name_%03d.txt", i % 3, i);
            archive.entries.push_back(Stored(name, "content " + std::to_string(i)));
        }
        archive.entries.push_back(Stored("dir0/member_with_a_longer_name_000.txt", "last"));
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << count << "\n" << r.err;
        EXPECT_EQ(r.err, "warning:  [dir0/member_with_a_longer_name_000.txt] and "
                         "[dir0/member_with_a_longer_name_000.txt] are both written as " +
                             tmp / "out" +
                             "\\dir0/member_with_a_longer_name_000.txt; the later one is kept\n");
        EXPECT_EQ(Tree(tmp / "out").size(), size_t(count - 1 + 3)) << count;
        EXPECT_TRUE(ReadAll(tmp / "out/dir0/member_with_a_longer_name_000.txt") == Bytes("last"));
        char last[64];
        std::snprintf(last, sizeof last, "out/dir%d/member_with_a_longer_name_%03d.txt",
                      (count - 2) % 3, count - 2);
        EXPECT_TRUE(ReadAll(tmp / last) == Bytes("content " + std::to_string(count - 2))) << count;
    }
}

TEST(ArchiveCases, EncryptedMemberSkipped) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("before.txt", "1"), Stored("Secret.TXT", "2"),
                       Stored("after.txt", "3")};
    archive.entries[1].flags = 0x0001;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "secret.txt:  encrypted (can't do yet)--skipping.\n");
    EXPECT_EQ(Tree(tmp / "out"), (std::vector<std::string>{"after.txt", "before.txt"}));
}

TEST(ArchiveCases, DirectoryNotWhereTheEndRecordSays) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("a.txt", "a"), Stored("b.txt", "b")};
    archive.centralOffset = 5;
    RunResult r = WriteAndRun(tmp, archive, "off.zip", "off");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err.rfind("\nerror:  expected central file header signature not found (file #0).\n"
                          "        ",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(Tree(tmp / "off").empty());

    // More entries claimed than the directory holds: the walk stops at the
    // end record, and the members already collected are extracted.
    archive.centralOffset.reset();
    archive.totalEntries = 3;
    r = WriteAndRun(tmp, archive, "count.zip", "count");
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Contains(r.err, "(file #2).\n")) << r.err;
    EXPECT_EQ(Tree(tmp / "count"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(ArchiveCases, LocalHeaderNotWhereTheDirectorySays) {
    struct Case {
        const char* what;
        uint32_t offset; // 0 = one byte past the real header
    };
    const Case cases[] = {{"can't find local header sig", 0}, {"lseek", 1u << 30}};
    for (const Case& c : cases) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("first.txt", "1"), Stored("moved.txt", "2"),
                           Stored("third.txt", "3")};
        archive.entries[1].localHeaderOffset = c.offset ? c.offset : 30 + 9 + 1 + 1;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 3) << c.what;
        EXPECT_EQ(r.err, std::string("\nmoved.txt:  bad zipfile offset (") + c.what + ")\n");
        EXPECT_EQ(Tree(tmp / "out"), (std::vector<std::string>{"first.txt", "third.txt"}));
    }
}

// Data in front of the archive (a self-extractor): the offsets are taken as
// absolute, so the headers are not found.
TEST(ArchiveCases, DataInFrontFails) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("a.txt", "a")};
    std::vector<uint8_t> bytes(1000, 0xCC);
    auto zip = ZipBuildArchive(archive);
    bytes.insert(bytes.end(), zip.begin(), zip.end());
    ASSERT_TRUE(ZipWriteFile(tmp / "sfx.zip", bytes));
    mkdir((tmp / "out").c_str(), 0755);
    RunResult r = RunEngine(tmp / "sfx.zip", tmp / "out");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(Tree(tmp / "out").empty());
}

TEST(ArchiveCases, NoEndRecordBehindTheDirectory) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("a.txt", "a")};
    archive.afterCentral = Bytes("JUNKJUNK");
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err.rfind("\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n"
                    "        ",
                    0),
        0u)
        << r.err;
    EXPECT_TRUE(ReadAll(tmp / "out/a.txt") == Bytes("a"));
}

TEST(ArchiveCases, DiskNumbers) {
    struct Case {
        uint16_t thisDisk, centralDisk;
        int code;
        const char* messageStart; // null: no message
        bool extracted;
    };
    const Case cases[] = {
        {0, 0, 0, nullptr, true},
        {0, 3, 0, nullptr, true}, // only this disk's number is looked at first
        {1, 1, 1,
         "\n     Warning:  zipfile claims to be disk 2 of a two-part archive;\n"
         "     attempting to process anyway.  If no further errors occur, this\n",
         true},
        {1, 0, 11, "\nerror:  zipfile is part of multi-disk archive (sorry, no can do).\n", false},
        {2, 2, 11, "\nerror:  zipfile is part of multi-disk archive (sorry, no can do).\n", false},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("a.txt", "a")};
        archive.thisDisk = c.thisDisk;
        archive.centralDisk = c.centralDisk;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, c.code) << c.thisDisk << "/" << c.centralDisk << "\n" << r.err;
        if (c.messageStart)
            EXPECT_EQ(r.err.rfind(c.messageStart, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(Exists(tmp / "out/a.txt"), c.extracted) << c.thisDisk << "/" << c.centralDisk;
    }
}

// Names of 1025 characters and more are read as their first 1024, with a
// warning; the mapped name is then cut to 80.
TEST(ArchiveCases, NameLongerThan1024) {
    TempDir tmp;
    std::string name(1500, 'n');
    ZipArchive archive;
    archive.entries = {Stored(name, "long")};
    archive.entries[0].hostSystem = kZipHostUnix;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 1);
    std::string first =
        "warning:  filename too long--truncating.\n[ " + std::string(1024, 'n') + " ]\n";
    EXPECT_EQ(r.err.rfind(first, 0), 0u) << r.err.substr(0, 200);
    EXPECT_TRUE(Contains(r.err, "[ " + std::string(80, 'n') + " ]\n"));
    EXPECT_TRUE(ReadAll(tmp / ("out/" + std::string(80, 'n'))) == Bytes("long"));
}

// The archive ends inside a name field: the walk ends with 51.
TEST(ArchiveCases, NameFieldPastTheEnd) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("a.txt", "a")};
    archive.entries[0].nameLength = 60000;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 51) << r.err;
    EXPECT_TRUE(Contains(r.err, ":  bad filename length (central)\n")) << r.err;
}

// Host systems 0, 2, 4 and 9 had case-blind file systems: their names are
// lower-cased. Others keep their case.
TEST(ArchiveCases, NamesByHostSystem) {
    struct Case {
        uint8_t host;
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {0, {"docs/", "docs/read_me.txt"}},  {2, {"docs/", "docs/read_me.txt"}},
        {4, {"docs/", "docs/read_me.txt"}},  {9, {"docs/", "docs/read_me.txt"}},
        {3, {"Docs/", "Docs/Read_Me.txt"}},  {6, {"Docs/", "Docs/Read_Me.txt"}},
        {11, {"Docs/", "Docs/Read_Me.txt"}}, {200, {"Docs/", "Docs/Read_Me.txt"}},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("Docs/Read Me.txt", "x")};
        archive.entries[0].hostSystem = c.host;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 0) << int(c.host) << "\n" << r.err;
        EXPECT_EQ(Tree(tmp / "out"), c.tree) << int(c.host);
    }
}

// A seek that finds nothing leaves nothing to reuse: a second header offset in
// the same block past the end of the archive is not read from older bytes.
TEST(ArchiveCases, HeadersPastTheEndInOneBlock) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("real.txt", "1"), Stored("ghost1.txt", "2"),
                       Stored("ghost2.txt", "3")};
    archive.entries[1].localHeaderOffset = 1024 + 5;
    archive.entries[2].localHeaderOffset = 1024;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "\nghost1.txt:  bad zipfile offset (lseek)\n"
                     "\nghost2.txt:  bad zipfile offset (EOF)\n");
    EXPECT_EQ(Tree(tmp / "out"), std::vector<std::string>{"real.txt"});
}
