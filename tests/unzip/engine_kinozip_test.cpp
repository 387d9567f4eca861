// The kinozip command as a user runs it: listing, testing, selection, pipes,
// never overwriting, recovery of a cut-off archive, and its texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unzip/engine_test_support.h"
#include "tools/zip_writer.h"

using namespace enginetest;

namespace {

const std::string kKinozip = std::string(KINO_BIN_DIR) + "/kinozip";

struct Command {
    int status = -1;
    std::string out, err;
};

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs kinozip with the arguments (already quoted where needed) in folder.
Command RunKinozip(const TempDir& tmp, const std::string& arguments,
                   const std::string& folder = "") {
    std::string cd = folder.empty() ? "" : "cd '" + folder + "' && ";
    std::string line = cd + kKinozip + " " + arguments + " >'" + tmp / "stdout" + "' 2>'" +
                       tmp / "stderr" + "' </dev/null";
    int rc = std::system(line.c_str());
    Command c;
    c.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    c.out = Text(ReadBytes(tmp / "stdout"));
    c.err = Text(ReadBytes(tmp / "stderr"));
    return c;
}

ZipEntry Entry(const std::string& name, const std::string& text, uint16_t method = kZipStored) {
    ZipEntry e = ZipMakeEntry(name, std::vector<uint8_t>(text.begin(), text.end()), method);
    e.hostSystem = kZipHostUnix;
    e.externalAttributes = 0100644u << 16;
    e.dosDate = ZipDosDate(1995, 7, 14);
    e.dosTime = ZipDosTime(10, 20, 30);
    return e;
}

std::string Sample(const TempDir& tmp) {
    ZipArchive a;
    std::string big(20000, 'a');
    a.entries = {Entry("docs/Read Me.txt", "read me"), Entry("docs/notes.txt", "notes"),
                 Entry("src/main.c", big, kZipShrunk), Entry("top.bin", "top")};
    std::string zip = tmp / "sample.zip";
    EXPECT_TRUE(ZipWriteFile(zip, ZipBuildArchive(a)));
    return zip;
}

} // namespace

TEST(KinozipCommand, ListsEveryMemberWithTotals) {
    TempDir tmp;
    std::string zip = Sample(tmp);
    Command c = RunKinozip(tmp, "-l " + zip);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("docs/Read Me.txt  -> docs/Read_Me.txt"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("shrunk(1)"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("1995-07-14 10:20"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("-rw-r--r--"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("4 members"), std::string::npos) << c.out;
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 6);
    EXPECT_FALSE(fs::exists(tmp / "docs"));
}

TEST(KinozipCommand, TestsEveryMemberAndWritesNothing) {
    TempDir tmp;
    std::string zip = Sample(tmp);
    Command c = RunKinozip(tmp, "-t " + zip, tmp.path);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("No errors detected"), std::string::npos) << c.out;

    ZipArchive a;
    a.entries = {Entry("good.txt", "good"), Entry("bad.txt", "bad")};
    a.entries[1].crc = 7;
    std::string damaged = tmp / "damaged.zip";
    ASSERT_TRUE(ZipWriteFile(damaged, ZipBuildArchive(a)));
    c = RunKinozip(tmp, "-t " + damaged, tmp.path);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("bad.txt     :  Bad CRC"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("1 of 2 members bad"), std::string::npos) << c.out;
    EXPECT_FALSE(fs::exists(tmp / "good.txt"));
    EXPECT_FALSE(fs::exists(tmp / "bad.txt"));

    // An encrypted member cannot be tested: the summary says so.
    a.entries[1].crc = 0;
    a.entries[1].flags |= 1;
    ASSERT_TRUE(ZipWriteFile(damaged, ZipBuildArchive(a)));
    c = RunKinozip(tmp, "-t " + damaged, tmp.path);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("0 of 1 members bad, 1 encrypted not tested"), std::string::npos) << c.out;
}

// -i and -x select by the stored name; -p sends the bytes to standard output.
TEST(KinozipCommand, SelectsAndPipes) {
    TempDir tmp;
    std::string zip = Sample(tmp);
    Command c = RunKinozip(tmp, "-i 'docs/*' -x '*notes*' " + zip + " " + tmp / "out");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(FilesBelow(tmp / "out").size(), 1u);
    EXPECT_EQ(Text(ReadBytes(tmp / "out/docs/Read_Me.txt")), "read me");

    c = RunKinozip(tmp, "-p -i top.bin -i 'docs/n*' " + zip);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "notestop");

    // Names from DOS hosts are matched as stored, and written lower-cased.
    ZipArchive dos;
    dos.entries = {Entry("DOCS/README.TXT", "r"), Entry("DOCS/OTHER.TXT", "o")};
    for (auto& e : dos.entries)
        e.hostSystem = kZipHostDos;
    ASSERT_TRUE(ZipWriteFile(tmp / "dos.zip", ZipBuildArchive(dos)));
    c = RunKinozip(tmp, "-i 'DOCS/R*' " + tmp / "dos.zip" + " " + tmp / "dos");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(FilesBelow(tmp / "dos").size(), 1u);
    EXPECT_EQ(Text(ReadBytes(tmp / "dos/docs/readme.txt")), "r");
}

// -n keeps what is there, with a line per file; -q drops that line.
TEST(KinozipCommand, NeverOverwrites) {
    TempDir tmp;
    std::string zip = Sample(tmp);
    fs::create_directories(tmp / "out/docs");
    WriteBytes(tmp / "out/top.bin", {'o', 'l', 'd'});
    Command c = RunKinozip(tmp, "-n " + zip + " " + tmp / "out");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, tmp / "out" + "\\top.bin:  exists, not overwritten\n");
    EXPECT_EQ(Text(ReadBytes(tmp / "out/top.bin")), "old");
    EXPECT_EQ(Text(ReadBytes(tmp / "out/docs/notes.txt")), "notes");
    c = RunKinozip(tmp, "-nq " + zip + " " + tmp / "out");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
    // A read-only file is kept like any other, not a failure to write it.
    fs::permissions(tmp / "out/top.bin", fs::perms::owner_read | fs::perms::group_read);
    c = RunKinozip(tmp, "-n " + zip + " " + tmp / "out");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err.find("Can't create"), std::string::npos) << c.err;
    EXPECT_EQ(Text(ReadBytes(tmp / "out/top.bin")), "old");
}

// Without an end record the members are found from their local headers.
TEST(KinozipCommand, RecoversACutOffArchive) {
    TempDir tmp;
    ZipArchive a;
    for (int i = 0; i < 10; ++i)
        a.entries.push_back(Entry("m" + std::to_string(i), std::string(1000, char('a' + i))));
    auto bytes = ZipBuildArchive(a);
    bytes.resize(5 * (30 + 2 + 1000) + 500); // five whole members and half of one
    WriteBytes(tmp / "cut.zip", bytes);
    Command c = RunKinozip(tmp, tmp / "cut.zip" + " " + tmp / "out");
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find("warning:  no end record; recovering"), std::string::npos) << c.err;
    auto files = FilesBelow(tmp / "out");
    EXPECT_EQ(files.size(), 6u); // the sixth with its bad-CRC line
    EXPECT_EQ(files["m4"], std::vector<uint8_t>(1000, 'e'));
    EXPECT_EQ(c.out.rfind(tmp / "out" + "\\m5", 0), 0u) << c.out;
    EXPECT_NE(c.out.find(":  Bad CRC"), std::string::npos) << c.out;
}

TEST(KinozipCommand, TextsAndArguments) {
    TempDir tmp;
    Command c = RunKinozip(tmp, "--version");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out.rfind("kinozip ", 0), 0u);
    c = RunKinozip(tmp, "--help");
    EXPECT_EQ(c.status, 0);
    for (const char* option : {"-l ", "-t ", "-p ", "-n ", "-i PATTERN", "-x PATTERN", "-q "})
        EXPECT_NE(c.out.find(option), std::string::npos) << option;
    c = RunKinozip(tmp, "-l -t x.zip");
    EXPECT_EQ(c.status, 64);
    c = RunKinozip(tmp, "-z x.zip");
    EXPECT_EQ(c.status, 64);
    // No destination is made for an archive that is not there.
    c = RunKinozip(tmp, tmp / "missing.zip" + " " + tmp / "dest");
    EXPECT_EQ(c.status, 9);
    EXPECT_FALSE(fs::exists(tmp / "dest"));
    // A pipe never gets the progress line.
    std::string zip = Sample(tmp);
    c = RunKinozip(tmp, zip + " " + tmp / "dest");
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.err, "");
}

// Output that cannot be written is a failure, not a success: a full disk
// behind standard output, for the bytes of -p and the lines of -l and -t.
TEST(KinozipCommand, StandardOutputThatFails) {
    TempDir tmp;
    std::string zip = Sample(tmp);
    for (const char* mode : {"-p", "-l", "-t"}) {
        std::string line =
            kKinozip + " " + mode + " " + zip + " >/dev/full 2>'" + tmp / "stderr" + "' </dev/null";
        int rc = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << mode;
        EXPECT_EQ(WEXITSTATUS(rc), 50) << mode;
        EXPECT_NE(Text(ReadBytes(tmp / "stderr")).find("kinozip: standard output: "),
                  std::string::npos)
            << mode;
    }
}

// Names are shown without their control bytes, so that a listing cannot
// send commands to the terminal; a missing archive gets no listing header.
TEST(KinozipCommand, ListsNamesWithoutControlBytes) {
    TempDir tmp;
    ZipArchive a;
    a.entries = {Entry("evil\x1b]0;owned\x07.txt", "e")};
    ASSERT_TRUE(ZipWriteFile(tmp / "evil.zip", ZipBuildArchive(a)));
    Command c = RunKinozip(tmp, "-l " + tmp / "evil.zip");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out.find('\x1b'), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find('\x07'), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("evil?]0;owned?.txt"), std::string::npos) << c.out;

    c = RunKinozip(tmp, "-l " + tmp / "missing.zip");
    EXPECT_EQ(c.status, 9);
    EXPECT_EQ(c.out, "");
}

// Stopped by a signal mid-member: the member's temporary file goes with it,
// and the file that was there keeps its bytes.
TEST(KinozipCommand, StopSignalLeavesNoTemporaryFile) {
    TempDir tmp;
    ZipArchive a;
    a.entries = {Entry("big.bin", std::string(48u << 20, 'b'))};
    ASSERT_TRUE(ZipWriteFile(tmp / "big.zip", ZipBuildArchive(a)));
    fs::create_directories(tmp / "out");
    WriteBytes(tmp / "out/big.bin", {'o', 'l', 'd'});
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tmp / "out"))
            n += e.path().filename().string().rfind(".kinozip-", 0) == 0;
        return n;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(kKinozip.c_str(), "kinozip", "-q", (tmp / "big.zip").c_str(), (tmp / "out").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Stopped once its temporary file is there (or after it ended anyway).
    for (int i = 0; i < 5000 && temporaries() == 0; ++i)
        usleep(1000);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WEXITSTATUS(status) == 0);
    EXPECT_EQ(temporaries(), 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(Text(ReadBytes(tmp / "out/big.bin")), "old");
    }
}
