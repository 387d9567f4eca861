// What an extraction must never do to a destination: lose an existing file,
// leave a partial one under a member's name, write through a link, write the
// same bytes over and over; and the names, modes and folders it makes.
#include "tests/unzip/cases_support.h"

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utime.h>

using namespace ziptest;

namespace {

ZipEntry Stored(const std::string& name, const std::string& text) {
    return ZipMakeEntry(name, Bytes(text));
}

std::string ReadLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? "" : std::string(buffer, size_t(n));
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

time_t MtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A reader over bytes in memory that, once half the archive has been read
// past `stallAt`, tells the parent through a pipe and waits to be killed.
struct StallingReader {
    const std::vector<uint8_t>* bytes = nullptr;
    size_t position = 0;
    size_t stallAt = 0;
    int notify = -1;
};

size_t StallRead(void* context, void* buffer, size_t count) {
    StallingReader& r = *static_cast<StallingReader*>(context);
    if (r.position >= r.stallAt && r.notify >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = write(r.notify, &c, 1);
        for (;;)
            pause();
    }
    size_t n = std::min(count, r.bytes->size() - std::min(r.position, r.bytes->size()));
    memcpy(buffer, r.bytes->data() + r.position, n);
    r.position += n;
    return n;
}

long StallSeek(void* context, uint32_t offset) {
    static_cast<StallingReader*>(context)->position = offset;
    return long(offset);
}

} // namespace

// A destination that already holds keep.txt: whatever goes wrong with the
// member of that name, the file keeps its bytes and its date, and no partial
// file appears under the member's name.
TEST(SafetyCases, ExistingFileSurvivesAFailedMember) {
    enum Failure { kBadCrc, kUnknownMethod, kWriteFailure, kCutOff, kKill };
    struct Case {
        const char* what;
        Failure failure;
        int code;
    };
    const Case cases[] = {
        {"bad CRC", kBadCrc, 1},
        {"unknown method", kUnknownMethod, 1},
        {"write failure", kWriteFailure, 50},
        {"cut-off archive", kCutOff, 1},
        {"killed mid-member", kKill, -1},
    };
    const auto original = Bytes("the original content, which must survive");
    const auto big = RandomBytes(400000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string out = tmp / "out";
        mkdir(out.c_str(), 0755);
        ASSERT_TRUE(ZipWriteFile(out + "/keep.txt", original));
        struct utimbuf old = {100000000, 100000000};
        utime((out + "/keep.txt").c_str(), &old);

        ZipArchive archive;
        ZipEntry e = ZipMakeEntry("keep.txt", big, c.failure == kKill ? kZipStored : kZipShrunk);
        if (c.failure == kBadCrc) e.crc = 0xDEADBEEF;
        if (c.failure == kUnknownMethod) e = ZipMakeEntry("keep.txt", big, kZipDeflated);
        archive.entries = {e};
        auto bytes = ZipBuildArchive(archive);
        if (c.failure == kCutOff) bytes.resize(bytes.size() / 2);
        std::string zip = tmp / "a.zip";
        ASSERT_TRUE(ZipWriteFile(zip, bytes));

        RunResult r;
        if (c.failure == kWriteFailure) {
            struct rlimit saved;
            getrlimit(RLIMIT_FSIZE, &saved);
            struct rlimit limit = saved;
            limit.rlim_cur = 100000;
            auto oldHandler = signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            r = RunEngine(zip, out);
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, oldHandler);
        } else if (c.failure == kCutOff) {
            UnzipOptions options;
            options.recover = true;
            testing::internal::CaptureStderr();
            testing::internal::CaptureStdout();
            r.code = UnzipArchiveWith(zip.c_str(), out.c_str(), options);
            r.out = testing::internal::GetCapturedStdout();
            r.err = testing::internal::GetCapturedStderr();
        } else if (c.failure == kKill) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(fds[0]);
                StallingReader reader;
                reader.bytes = &bytes;
                reader.stallAt = bytes.size() / 2;
                reader.notify = fds[1];
                UnzipReader source;
                source.context = &reader;
                source.length = uint32_t(bytes.size());
                source.read = StallRead;
                source.seek = StallSeek;
                UnzipArchiveFromReader(source, "a.zip", out.c_str());
                _exit(0);
            }
            close(fds[1]);
            char c1 = 0;
            ASSERT_EQ(read(fds[0], &c1, 1), 1);
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            close(fds[0]);
        } else {
            r = RunEngine(zip, out);
        }
        if (c.code >= 0) {
            EXPECT_EQ(r.code, c.code) << r.err << r.out;
        }
        EXPECT_TRUE(ReadAll(out + "/keep.txt") == original);
        EXPECT_EQ(MtimeOf(out + "/keep.txt"), 100000000);
        // Only hidden temporary files can be left, and only by the kill.
        for (const std::string& name : ListDir(out)) {
            if (name == "keep.txt") continue;
            EXPECT_EQ(c.failure, kKill) << name;
            EXPECT_EQ(name.rfind(".kinozip-", 0), 0u) << name;
        }
    }
}

// A bad member into a folder without a file of its name is kept, with its
// bad-CRC line, as before.
TEST(SafetyCases, BadCrcMemberKeptWhereNothingWasReplaced) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("new.txt", "content")};
    archive.entries[0].crc = 1;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Bad CRC"), std::string::npos);
    EXPECT_TRUE(ReadAll(tmp / "out/new.txt") == Bytes("content"));
}

// Links in the destination, exact and case-folded, to a folder and to a
// file: nothing outside the destination changes; a link where the member's
// file goes is replaced by the file.
TEST(SafetyCases, SymbolicLinksAreNeverFollowed) {
    struct Case {
        const char* link;   // below out/
        const char* target; // relative to out/
        const char* member;
        uint8_t host;
        bool replaced; // the link itself gives way to the member's file
    };
    const Case cases[] = {
        {"sub", "../elsewhere", "sub/x.txt", kZipHostUnix, false},
        {"SUB", "../elsewhere", "sub/x.txt", kZipHostDos, false},
        {"Sub", "../elsewhere", "SUB/deeper/x.txt", kZipHostUnix, false},
        {"file.txt", "../elsewhere/victim", "file.txt", kZipHostUnix, true},
        {"FILE.TXT", "../elsewhere/victim", "file.txt", kZipHostDos, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        TempDir tmp;
        mkdir((tmp / "out").c_str(), 0755);
        mkdir((tmp / "elsewhere").c_str(), 0755);
        ASSERT_TRUE(ZipWriteFile(tmp / "elsewhere/victim", Bytes("victim")));
        ASSERT_EQ(symlink(c.target, (tmp / "out/" + c.link).c_str()), 0);
        ZipArchive archive;
        archive.entries = {Stored(c.member, "payload"), Stored("after.txt", "after")};
        for (auto& e : archive.entries)
            e.hostSystem = c.host;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
        EXPECT_EQ(ListDir(tmp / "elsewhere"), std::vector<std::string>{"victim"});
        EXPECT_TRUE(ReadAll(tmp / "elsewhere/victim") == Bytes("victim"));
        EXPECT_TRUE(ReadAll(tmp / "out/after.txt") == Bytes("after"));
        std::string at = tmp / "out/" + c.link;
        if (c.replaced) {
            EXPECT_FALSE(IsLink(at));
            EXPECT_TRUE(ReadAll(at) == Bytes("payload"));
        } else {
            EXPECT_EQ(ReadLink(at), c.target);
        }
    }
}

// Members whose headers or data share bytes are refused one by one: 1,000
// entries of one local header write one file once; a header inside an earlier
// member's data, and data that runs into the central directory, are refused.
TEST(SafetyCases, OverlappingMembersRefused) {
    {
        TempDir tmp;
        ZipArchive archive;
        archive.entries.push_back(Stored("one.txt", "the only data"));
        for (int i = 0; i < 999; ++i) {
            ZipEntry copy = Stored("one.txt", "the only data");
            copy.localHeaderOffset = 0;
            copy.localName = "one.txt";
            copy.name = "copy" + std::to_string(i) + ".txt";
            archive.entries.push_back(copy);
        }
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1);
        size_t lines = 0;
        for (size_t at = 0; (at = r.err.find("overlaps", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 999u);
        EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{"one.txt"});
    }
    {
        // The inner member's header lies inside the outer member's data.
        TempDir tmp;
        ZipArchive inner;
        inner.entries = {Stored("inner.txt", "nested bytes")};
        auto innerBytes = ZipBuildArchive(inner);
        size_t innerLocal = 30 + 9 + 12; // header, name, data of inner.txt
        std::vector<uint8_t> outerData(innerBytes.begin(), innerBytes.begin() + long(innerLocal));
        ZipArchive archive;
        archive.entries = {ZipMakeEntry("outer.bin", outerData),
                           Stored("inner.txt", "nested bytes")};
        archive.entries[1].localHeaderOffset = 30 + 9; // inside outer.bin's data
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("inner.txt:  member data overlaps"), std::string::npos) << r.err;
        EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{"outer.bin"});
    }
    {
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")};
        archive.entries[1].compressedSize = 5000;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("b.txt:  member data runs into the central directory"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{"a.txt"});
    }
}

// Names that land on a file this run wrote: the later one wins, with a line
// naming both and a result of at least 1.
TEST(SafetyCases, CollisionsReported) {
    struct Case {
        std::string first, second;
        uint8_t host;
        std::string file; // what is left
    };
    const std::string longA = std::string(85, 'l') + "a", longB = std::string(85, 'l') + "b";
    const Case cases[] = {
        {"README.TXT", "readme.txt", kZipHostUnix, "README.TXT"},
        // Names written lower-cased are still named as the archive holds them.
        {"README.TXT", "readme.txt", kZipHostDos, "readme.txt"},
        {"a b.txt", "a_b.txt", kZipHostUnix, "a_b.txt"},
        {"file;1", "file;2", kZipHostUnix, "file"},
        {longA, longB, kZipHostUnix, std::string(80, 'l')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored(c.first, "first"), Stored(c.second, "second")};
        for (auto& e : archive.entries) {
            e.hostSystem = c.host;
            e.externalAttributes = 0100644u << 16;
        }
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(
            r.err.find("warning:  [" + c.first + "] and [" + c.second + "] are both written as "),
            std::string::npos)
            << r.err;
        EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{c.file});
        EXPECT_TRUE(ReadAll(tmp / ("out/" + c.file)) == Bytes("second"));
    }
}

// Folder entries make their folders quietly; sound modern archives end with 0.
TEST(SafetyCases, DirectoryEntries) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("docs/", ""), Stored("docs/empty/", ""), Stored("docs/a.txt", "a"),
                       Stored("top\\", "")};
    for (auto& e : archive.entries)
        e.hostSystem = kZipHostUnix;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Tree(tmp / "out"),
              (std::vector<std::string>{"docs/", "docs/a.txt", "docs/empty/", "top/"}));
}

// Unix hosts keep their nine permission bits (never set-id or sticky), under
// the umask; everyone else keeps the writable-bit rule.
TEST(SafetyCases, UnixModes) {
    struct Case {
        uint8_t host;
        uint32_t attributes;
        mode_t mode;
    };
    const Case cases[] = {
        {kZipHostUnix, 0100600u << 16, 0600},
        {kZipHostUnix, 0100755u << 16, 0755},
        {kZipHostUnix, 0104777u << 16, 0755},
        {kZipHostUnix, 0100666u << 16, 0644},
        {kZipHostUnix, 0, 0444},
        {kZipHostDos, 0x20, 0644},
        {kZipHostDos, 0x21, 0444},
        {kZipHostNtfs, 0x21, 0644},
    };
    mode_t saved = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.host) + " " + std::to_string(c.attributes));
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored("f", "x")};
        archive.entries[0].hostSystem = c.host;
        archive.entries[0].externalAttributes = c.attributes;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ModeOf(tmp / "out/f"), c.mode);
    }
    umask(saved);
}

// Bytes above 127: UTF-8 when flagged or from a Unix host and valid, code
// page 437 from DOS hosts, written as UTF-8; the 80-character cut counts
// characters.
TEST(SafetyCases, NamesAbove127) {
    struct Case {
        std::string name;
        uint8_t host;
        uint16_t flags;
        std::string file;
    };
    std::string e85;
    for (int i = 0; i < 85; ++i)
        e85 += "\xC3\xA9";
    std::string e80;
    for (int i = 0; i < 80; ++i)
        e80 += "\xC3\xA9";
    const Case cases[] = {
        {"caf\x82.txt", kZipHostDos, 0, "caf\xC3\xA9.txt"},
        {"\xE2\xA5\xE1\xE2.TXT", kZipHostDos, 0, "\xCE\x93\xC3\x91\xC3\x9F\xCE\x93.txt"},
        {"caf\xC3\xA9.txt", kZipHostDos, 0x0800, "caf\xC3\xA9.txt"},
        {"caf\xC3\xA9.txt", kZipHostUnix, 0, "caf\xC3\xA9.txt"},
        {"caf\xE9.txt", kZipHostUnix, 0, "caf.txt"},
        {e85, kZipHostUnix, 0, e80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir tmp;
        ZipArchive archive;
        archive.entries = {Stored(c.name, "x")};
        archive.entries[0].hostSystem = c.host;
        archive.entries[0].flags = c.flags;
        RunResult r = WriteAndRun(tmp, archive);
        EXPECT_LE(r.code, 1) << r.err;
        EXPECT_EQ(ListDir(tmp / "out"), std::vector<std::string>{c.file});
    }
}

// The encrypted-member warning keeps a larger result met before it.
TEST(SafetyCases, EncryptedWarningKeepsALargerResult) {
    TempDir tmp;
    ZipArchive archive;
    archive.entries = {Stored("bad.txt", "x"), Stored("secret.txt", "y")};
    archive.entries[0].localHeaderOffset = 7; // a 3 in the first pass
    for (int i = 0; i < 64; ++i)
        archive.entries.insert(archive.entries.begin() + 1, Stored("f" + std::to_string(i), "z"));
    archive.entries.back().flags = 1;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 3) << r.err;
}

// Zip64: an end record whose counts and offset are saturated leads to the
// Zip64 end record; sizes in Zip64 extra fields are used.
TEST(SafetyCases, Zip64ArchivesExtractWhole) {
    TempDir tmp;
    ZipArchive archive;
    archive.zip64 = true;
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        archive.entries.push_back(Stored("m/" + std::to_string(i), std::to_string(i)));
    archive.entries[5].zip64Fields = true;
    archive.entries[5].data = RandomBytes(20000, 5);
    archive.entries[5].packed = archive.entries[5].data;
    RunResult r = WriteAndRun(tmp, archive);
    EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(ListDir(tmp / "out/m").size(), size_t(count));
    EXPECT_TRUE(ReadAll(tmp / "out/m/2999") == Bytes("2999"));
    EXPECT_TRUE(ReadAll(tmp / "out/m/5") == RandomBytes(20000, 5));
}

// The same as Python's zipfile writes it (when Python is here).
TEST(SafetyCases, Zip64FromPython) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // 70,000 files are made much faster in memory than on a disk.
    char pattern[] = "/dev/shm/kino_zip64_XXXXXX";
    struct Shm {
        std::string path;
        ~Shm() {
            if (!path.empty()) [[maybe_unused]]
                int rc = std::system(("rm -rf '" + path + "'").c_str());
        }
    } shm;
    if (access("/dev/shm", W_OK) == 0 && mkdtemp(pattern)) shm.path = pattern;
    TempDir disk;
    struct Folder {
        std::string path;
        std::string operator/(const std::string& name) const { return path + "/" + name; }
    } tmp{shm.path.empty() ? disk.path : shm.path};
    std::string zip = tmp / "py.zip";
    std::string script = "import zipfile\n"
                         "with zipfile.ZipFile('" +
                         zip +
                         "', 'w') as z:\n"
                         "    for i in range(70000):\n"
                         "        z.writestr('d/%05d.txt' % i, str(i))\n";
    ASSERT_TRUE(ZipWriteFile(tmp / "make.py", Bytes(script)));
    ASSERT_EQ(std::system(("python3 '" + tmp / "make.py" + "'").c_str()), 0);
    mkdir((tmp / "out").c_str(), 0755);
    RunResult r = RunEngine(zip, tmp / "out");
    EXPECT_EQ(r.code, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(ListDir(tmp / "out/d").size(), 70000u);
    EXPECT_TRUE(ReadAll(tmp / "out/d/69999.txt") == Bytes("69999"));
}

// An archive that begins beyond 4 GiB (a sparse file: the first 4.5 GiB are
// a hole): Zip64 offsets of 64 bits lead to its directory and its members.
TEST(SafetyCases, Zip64OffsetsBeyond4GiB) {
    TempDir tmp;
    ZipArchive archive;
    archive.zip64 = true;
    archive.entries = {Stored("far/one.txt", "one"), Stored("far/two.txt", "two")};
    for (auto& e : archive.entries)
        e.zip64Fields = true;
    auto bytes = ZipBuildArchive(archive);
    const uint64_t hole = 4608ull << 20;
    auto get32 = [&](size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                        uint32_t(bytes[at + 3]) << 24);
    };
    auto shift64 = [&](size_t at) {
        uint64_t v = get32(at) | uint64_t(get32(at + 4)) << 32;
        v += hole;
        for (int i = 0; i < 8; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Locator (20 bytes) in front of the 22-byte end record, then the Zip64
    // end record it names, then every central entry's Zip64 offset.
    size_t locator = bytes.size() - 22 - 20;
    ASSERT_EQ(get32(locator), 0x07064B50u);
    size_t record = get32(locator + 8);
    uint64_t central = get32(record + 48);
    shift64(locator + 8);
    shift64(record + 48);
    for (size_t at = size_t(central); get32(at) == 0x02014B50u;) {
        size_t name = bytes[at + 28] | bytes[at + 29] << 8;
        size_t extra = bytes[at + 30] | bytes[at + 31] << 8;
        ASSERT_EQ(get32(at + 46 + name), 0x00180001u); // the Zip64 field, 24 bytes
        shift64(at + 46 + name + 4 + 16);
        at += 46 + name + extra;
    }
    std::string zip = tmp / "far.zip";
    int fd = open(zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(hole)), ssize_t(bytes.size()));
    close(fd);
    mkdir((tmp / "out").c_str(), 0755);
    RunResult r = RunEngine(zip, tmp / "out");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(ReadAll(tmp / "out/far/one.txt") == Bytes("one"));
    EXPECT_TRUE(ReadAll(tmp / "out/far/two.txt") == Bytes("two"));
}
