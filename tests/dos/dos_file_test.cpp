// Files: text mode both ways, binary access, creation rules and the
// file-system calls.
#include "tests/dos/dos_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::string WithoutCrLf(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

std::string ReadAllText(const std::string& path, size_t chunk) {
    DosFile* file = DosOpen(path.c_str(), "rt");
    if (file == nullptr) return "<no file>";
    std::string out;
    std::vector<char> buffer(chunk);
    size_t n;
    while ((n = DosRead(file, buffer.data(), chunk)) > 0)
        out.append(buffer.data(), n);
    DosClose(file);
    return out;
}

std::string ReadAllLines(const std::string& path) {
    DosFile* file = DosOpen(path.c_str(), "r");
    if (file == nullptr) return "<no file>";
    std::string out;
    char line[100];
    while (DosGets(line, int(sizeof line), file) != nullptr)
        out += line;
    DosClose(file);
    return out;
}

std::string Repeat(const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(DosText, ReadingTurnsCrLfIntoLf) {
    DosSandbox box;
    // CR LF pairs at every offset (with and without a one-byte lead), so that
    // some pair straddles each boundary of any read buffer; lone CRs stay.
    const std::string contents[] = {
        "a\r\nb\r\n\r\nc",
        "a\rb\r",
        "\r",
        "\r\r\n\r",
        "",
        Repeat("\r\n", 20000),
        "x" + Repeat("\r\n", 20000),
        Repeat("\r\r\n", 9000),
        "x" + Repeat("\r\r\n", 9000),
        "xy" + Repeat("\r\r\n", 9000),
        Repeat("line of text\r\n", 3000) + "tail\r",
        Repeat("\r\n", 40000),
        "x" + Repeat("\r\n", 40000),
        Repeat("line of text\r\n", 12000),
    };
    for (const std::string& raw : contents) {
        box.MakeFile("t.txt", raw);
        std::string expected = WithoutCrLf(raw);
        for (size_t chunk : {size_t(1), size_t(7), size_t(4096), size_t(100000)})
            EXPECT_EQ(ReadAllText(box.Path("t.txt"), chunk), expected)
                << "chunk " << chunk << " size " << raw.size();
        EXPECT_EQ(ReadAllLines(box.Path("t.txt")), expected) << "size " << raw.size();
        DosFile* binary = DosOpen(box.Path("t.txt").c_str(), "rb");
        ASSERT_NE(binary, nullptr);
        std::string bytes(raw.size() + 1, '\0');
        EXPECT_EQ(DosRead(binary, bytes.data(), bytes.size()), raw.size());
        EXPECT_EQ(bytes.substr(0, raw.size()), raw);
        DosClose(binary);
    }
}

TEST(DosText, WritingTurnsLfIntoCrLf) {
    DosSandbox box;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::string(size_t(i % 37), 'a' + char(i % 26)) + "\n";
    text += "no newline at the end, lone \r stays";
    for (const char* mode : {"w", "wt"}) {
        DosFile* file = DosOpen(box.Path("out.txt").c_str(), mode);
        ASSERT_NE(file, nullptr) << mode;
        // Pieces of several sizes, so that LFs land at the write buffer's end.
        size_t at = 0, piece = 1;
        while (at < text.size()) {
            size_t n = std::min(piece, text.size() - at);
            EXPECT_EQ(DosWrite(file, text.data() + at, n), n);
            at += n;
            piece = piece * 3 % 5000 + 1;
        }
        EXPECT_EQ(DosPuts("\n", file), 0);
        EXPECT_EQ(DosClose(file), 0);
        std::string disk = box.ReadFile(box.Path("out.txt"));
        std::string expected;
        for (char c : text + "\n")
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(disk, expected) << mode;
        EXPECT_EQ(ReadAllText(box.Path("out.txt"), 512), text + "\n") << mode;
    }
    // Binary mode passes bytes unchanged.
    DosFile* file = DosOpen(box.Path("out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(DosPuts("a\nb\r\n", file), 0);
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(box.ReadFile(box.Path("out.bin")), "a\nb\r\n");
}

TEST(DosText, GetsLimitsAndEnd) {
    DosSandbox box;
    box.MakeFile("g.txt", "abcdef\r\nxy");
    DosFile* file = DosOpen(box.Path("g.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[8];
    ASSERT_NE(DosGets(line, 4, file), nullptr);
    EXPECT_STREQ(line, "abc");
    ASSERT_NE(DosGets(line, 8, file), nullptr);
    EXPECT_STREQ(line, "def\n");
    ASSERT_NE(DosGets(line, 8, file), nullptr);
    EXPECT_STREQ(line, "xy");
    EXPECT_EQ(DosGets(line, 8, file), nullptr);
    EXPECT_EQ(DosGets(line, 8, file), nullptr);
    EXPECT_EQ(DosClose(file), 0);
}

// Binary writes and reads in pieces of every size class: smaller than the
// file buffer, filling it exactly, and larger than it; between them tells
// and seeks see every byte where it belongs.
TEST(DosFiles, BinaryPiecesAroundTheBuffer) {
    DosSandbox box;
    std::string data;
    for (size_t i = 0; i < 400000; ++i)
        data += char((i * 7 + i / 251) & 0xFF);
    const size_t pieces[] = {1, 511, 8192, 65535, 65536, 65537, 100000, 3};
    DosFile* file = DosCreate(box.Path("p.bin").c_str(), 0644);
    ASSERT_NE(file, nullptr);
    size_t at = 0;
    for (int round = 0; at < data.size(); ++round) {
        size_t n = std::min(pieces[round % 8], data.size() - at);
        EXPECT_EQ(DosWrite(file, data.data() + at, n), n) << n;
        at += n;
        EXPECT_EQ(DosTell(file), long(at));
    }
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(box.ReadFile(box.Path("p.bin")), data);

    file = DosOpen(box.Path("p.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string back;
    std::vector<char> buffer(100000);
    at = 0;
    for (int round = 0; at < data.size(); ++round) {
        size_t n = pieces[(round + 3) % 8];
        size_t got = DosRead(file, buffer.data(), n);
        EXPECT_EQ(got, std::min(n, data.size() - at)) << n;
        back.append(buffer.data(), got);
        at += got;
        EXPECT_EQ(DosTell(file), long(at));
        if (round == 5) {
            // A seek back drops what was read ahead.
            ASSERT_EQ(DosSeek(file, 1000, DOS_SEEK_SET), 0);
            back.resize(1000);
            at = 1000;
        }
    }
    EXPECT_EQ(DosRead(file, buffer.data(), 1), 0u);
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_TRUE(back == data);
}

// A file that cannot grow (here: the file size limit): the buffered bytes
// fail when they go out, and from then on every write answers its own short
// count; the close reports the failure.
TEST(DosFiles, WritesBeyondTheSizeLimitComeUpShort) {
    DosSandbox box;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 100000;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    DosFile* file = DosCreate(box.Path("big.bin").c_str(), 0644);
    std::vector<size_t> counts;
    if (file != nullptr) {
        std::vector<char> block(8192, 'z');
        for (int i = 0; i < 24; ++i)
            counts.push_back(DosWrite(file, block.data(), block.size()));
    }
    int closed = file != nullptr ? DosClose(file) : 0;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    ASSERT_NE(file, nullptr);
    size_t firstShort = 0;
    while (firstShort < counts.size() && counts[firstShort] == 8192)
        ++firstShort;
    // The limit falls inside the thirteenth block; the buffer may hold it back
    // that long, no longer.
    EXPECT_GE(firstShort, 8u);
    EXPECT_LE(firstShort, 16u);
    for (size_t i = firstShort; i < counts.size(); ++i)
        EXPECT_LT(counts[i], 8192u) << i;
    EXPECT_EQ(closed, -1);
    EXPECT_LE(box.ReadFile(box.Path("big.bin")).size(), 100000u);
}

TEST(DosFiles, SeekTellAndUpdate) {
    DosSandbox box;
    box.MakeFile("s.bin", "0123456789");
    DosFile* file = DosOpen(box.Path("s.bin").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    char c = 0;
    EXPECT_EQ(DosRead(file, &c, 1), 1u);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(DosTell(file), 1);
    struct Step {
        long offset;
        int whence;
        int result;
        long tell;
    };
    const Step steps[] = {
        {4, DOS_SEEK_SET, 0, 4},   {2, DOS_SEEK_CUR, 0, 6},
        {-1, DOS_SEEK_END, 0, 9},  {-3, DOS_SEEK_CUR, 0, 6},
        {-1, DOS_SEEK_SET, -1, 6}, {-20, DOS_SEEK_CUR, -1, 6},
        {5, DOS_SEEK_END, 0, 15},  {0, 7, -1, 15},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(DosSeek(file, s.offset, s.whence), s.result) << s.offset << " " << s.whence;
        EXPECT_EQ(DosTell(file), s.tell) << s.offset << " " << s.whence;
    }
    // Reading, writing and reading again in one file.
    ASSERT_EQ(DosSeek(file, 2, DOS_SEEK_SET), 0);
    EXPECT_EQ(DosRead(file, &c, 1), 1u);
    EXPECT_EQ(c, '2');
    EXPECT_EQ(DosWrite(file, "AB", 2), 2u);
    EXPECT_EQ(DosTell(file), 5);
    EXPECT_EQ(DosRead(file, &c, 1), 1u);
    EXPECT_EQ(c, '5');
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(box.ReadFile(box.Path("s.bin")), "012AB56789");

    // A write beyond the end leaves a gap of zero bytes.
    file = DosOpen(box.Path("s.bin").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DosSeek(file, 2, DOS_SEEK_END), 0);
    EXPECT_EQ(DosWrite(file, "Z", 1), 1u);
    EXPECT_EQ(DosTell(file), 13);
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(box.ReadFile(box.Path("s.bin")), std::string("012AB56789\0\0Z", 13));

    // Append adds at the end; text mode without "b".
    file = DosOpen(box.Path("s.bin").c_str(), "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(DosPuts("!\n", file), 0);
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(box.ReadFile(box.Path("s.bin")), std::string("012AB56789\0\0Z!\r\n", 16));
}

TEST(DosFiles, OpenRefusals) {
    DosSandbox box;
    box.MakeDir("dir");
    box.MakeFile("ro.txt", "keep");
    chmod(box.Path("ro.txt").c_str(), 0444);
    struct Case {
        std::string path;
        const char* mode;
        bool opens;
    };
    const Case cases[] = {
        {box.Path("dir"), "rb", false},      {box.Path("dir"), "r", false},
        {box.Path("dir"), "wb", false},      {box.Path("missing"), "rb", false},
        {box.Path("missing"), "r+b", false}, {box.Path("no/such/dir/x"), "wb", false},
        {box.Path("ro.txt"), "rb", true},    {box.Path("ro.txt"), "wb", false},
        {box.Path("ro.txt"), "r+b", false},  {box.Path("ro.txt"), "a", false},
        {box.Path("ro.txt"), "x", false},    {box.Path("ro.txt"), "rq", false},
        {box.Path("ro.txt"), "", false},
    };
    for (const Case& c : cases) {
        DosFile* file = DosOpen(c.path.c_str(), c.mode);
        EXPECT_EQ(file != nullptr, c.opens) << c.path << " " << c.mode;
        if (file != nullptr) DosClose(file);
    }
    EXPECT_EQ(box.ReadFile(box.Path("ro.txt")), "keep");
    EXPECT_EQ(DosOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(DosClose(nullptr), -1);
}

TEST(DosFiles, CreateWithPermissions) {
    DosSandbox box;
    mode_t mask = umask(022);
    std::string path = box.Path("made.bin");
    struct Case {
        unsigned permissions;
        unsigned mode; // after umask 022
    };
    const Case cases[] = {{0644, 0644}, {0x1B6, 0644}, {0600, 0600}};
    for (const Case& c : cases) {
        DosFile* file = DosCreate(path.c_str(), c.permissions);
        ASSERT_NE(file, nullptr) << std::oct << c.permissions;
        EXPECT_EQ(DosWrite(file, "a\nb", 3), 3u);
        EXPECT_EQ(DosClose(file), 0);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << c.permissions;
        EXPECT_EQ(box.ReadFile(path), "a\nb"); // replaced, binary
    }
    // Without the write bit the content is still written through the handle,
    // and the file then refuses to be replaced (also when running as root).
    DosFile* file = DosCreate(path.c_str(), 0x124);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(DosWrite(file, "read-only", 9), 9u);
    EXPECT_EQ(DosClose(file), 0);
    DosFileStatus status;
    ASSERT_TRUE(DosStat(path.c_str(), status));
    EXPECT_FALSE(status.writable);
    EXPECT_EQ(status.size, 9u);
    EXPECT_EQ(DosCreate(path.c_str(), 0644), nullptr);
    EXPECT_EQ(box.ReadFile(path), "read-only");
    EXPECT_EQ(DosCreate(box.root.c_str(), 0644), nullptr); // a directory
    umask(mask);
}

TEST(DosFiles, StatMakeDirRemoveAndPermissions) {
    DosSandbox box;
    box.MakeFile("File.TXT", "12345");
    box.Drives(nullptr, box.root);
    DosFileStatus status;
    ASSERT_TRUE(DosStat("C:\\file.txt", status));
    EXPECT_TRUE(status.exists);
    EXPECT_FALSE(status.isDirectory);
    EXPECT_TRUE(status.writable);
    EXPECT_EQ(status.size, 5u);
    EXPECT_FALSE(DosStat("C:\\nothing", status));
    EXPECT_FALSE(status.exists);

    EXPECT_EQ(DosMakeDir("C:\\New Dir"), 0);
    EXPECT_EQ(DosMakeDir("C:\\new dir"), -1); // exists (found case-insensitively)
    EXPECT_EQ(DosMakeDir("C:\\a\\b"), -1);    // parent missing
    ASSERT_TRUE(DosStat("C:\\NEW DIR", status));
    EXPECT_TRUE(status.isDirectory);

    EXPECT_EQ(DosSetPermissions("C:\\FILE.TXT", 0444), 0);
    ASSERT_TRUE(DosStat("C:\\file.txt", status));
    EXPECT_FALSE(status.writable);
    EXPECT_EQ(DosSetPermissions("C:\\nothing", 0644), -1);

    EXPECT_EQ(DosRemove("C:\\new dir"), -1); // not a file
    EXPECT_EQ(DosRemove("C:\\file.txt"), 0);
    EXPECT_EQ(DosRemove("C:\\file.txt"), -1);
    EXPECT_EQ(DosRemove("Q:\\x"), -1); // unmapped drive
}

TEST(DosFiles, SetFileTimeFromDosWords) {
    DosSandbox box;
    box.MakeFile("t.bin", "x");
    std::string path = box.Path("t.bin");
    auto word = [](int a, int b, int c, int shiftA, int shiftB) {
        return uint16_t((a << shiftA) | (b << shiftB) | c);
    };
    struct Case {
        int year, month, day, hours, minutes, twoSeconds;
        int result;
    };
    const Case cases[] = {
        {2001, 2, 3, 4, 5, 3, 0},     {1980, 1, 1, 0, 0, 0, 0},      {2107, 12, 31, 23, 59, 29, 0},
        {1995, 6, 15, 12, 30, 15, 0}, {1990, 0, 1, 0, 0, 0, -1},     {1990, 13, 1, 0, 0, 0, -1},
        {1990, 1, 0, 0, 0, 0, -1},    {1990, 1, 1, 24, 0, 0, -1},    {1990, 1, 1, 0, 60, 0, -1},
        {1990, 1, 1, 0, 0, 30, -1},   {1990, 15, 0, 31, 63, 31, -1},
    };
    for (const Case& c : cases) {
        uint16_t date = word(c.year - 1980, c.month, c.day, 9, 5);
        uint16_t time = word(c.hours, c.minutes, c.twoSeconds, 11, 5);
        struct stat before, after;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        EXPECT_EQ(DosSetFileTime(path.c_str(), date, time), c.result) << c.year << "-" << c.month;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        if (c.result != 0) {
            EXPECT_EQ(after.st_mtime, before.st_mtime);
            continue;
        }
        struct tm local;
        time_t when = after.st_mtime;
        ASSERT_NE(localtime_r(&when, &local), nullptr);
        EXPECT_EQ(local.tm_year + 1900, c.year);
        EXPECT_EQ(local.tm_mon + 1, c.month);
        EXPECT_EQ(local.tm_mday, c.day);
        EXPECT_EQ(local.tm_hour, c.hours);
        EXPECT_EQ(local.tm_min, c.minutes);
        EXPECT_EQ(local.tm_sec, c.twoSeconds * 2);
        EXPECT_EQ(after.st_atime, after.st_mtime);
    }
    EXPECT_EQ(DosSetFileTime(box.Path("missing").c_str(), 0x2A43, 0x2000), -1);
}

} // namespace
