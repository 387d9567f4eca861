// The installer from start to end, headless: small disks made here for each
// case, and the suite's own distribution.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <string>
#include <vector>

#include "platform/win/win.h"
#include "setup_run_support.h"
#include "tools/zip_writer.h"

namespace {

const char kInf[] = "; a small product on two disks\r\n"
                    "[Application]\r\n"
                    "AppName = Test Product\r\n"
                    "DefDir = C:\\TESTAPP\r\n"
                    "SpaceNeeded = %SPACE%\r\n"
                    "DefPMGroup = TEST.GRP, Test Group\r\n"
                    "[Disks]\r\n"
                    "1 = Test Disk One\r\n"
                    "2 = Test Disk Two\r\n"
                    "[Dirs]\r\n"
                    "%DIRS%"
                    "[Files]\r\n"
                    "Program, PROG.EXE, 1, 1, N\r\n"
                    "Notes, NOTES.TXT, 1, 1, N\r\n"
                    "Data, DATA.DAT, 2, 1, N\r\n"
                    "Second data, MORE.DAT, 2, 2, N\r\n"
                    "Archive, PACK.ZIP, 3, 2, Y\r\n"
                    "[PM Info]\r\n"
                    "PROG.EXE, Test Program\r\n"
                    "[End]\r\n";

const char kProjects[] = "APP: C:\\TESTAPP\\APP\r\nTOP: C:\\TESTAPP\r\n";

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
    return text;
}

class SetupRunTest : public ::testing::Test {
  protected:
    // Disk 1 (A:) with the installer and three files, disk 2 (B:) with one
    // file and an archive; the destination drive D:.
    void MakeDisks(const std::string& space = "100",
                   const std::string& dirs = "1 = APP\r\n2 = APP\\DATA\r\n3 = EXTRA\r\n",
                   bool withShell = true) {
        disk1_ = world_.MakeInstallerDisk("disk1", withShell);
        disk2_ = world_.root / "disk2";
        world_.Write(disk1_ / "SETUP.INF",
                     Replace(Replace(kInf, "%SPACE%", space), "%DIRS%", dirs));
        world_.Write(disk1_ / "PROJECTS.ZVT", kProjects);
        world_.Write(disk2_ / "PROJECTS.ZVT", kProjects);
        world_.Write(disk1_ / "APP/PROG.EXE", "#!/bin/sh\necho test program\n");
        fs::permissions(disk1_ / "APP/PROG.EXE", fs::perms(0755));
        world_.Write(disk1_ / "APP/NOTES.TXT", "notes\r\n");
        world_.Write(disk1_ / "APP/DATA/DATA.DAT", std::string(70000, 'd')); // two copy blocks
        world_.Write(disk2_ / "APP/DATA/MORE.DAT", "");
        ZipArchive archive;
        archive.entries.push_back(ZipMakeEntry("INSIDE.TXT", {'i', 'n'}, kZipShrunk));
        archive.entries.push_back(
            ZipMakeEntry("SUB/DEEP.TXT", std::vector<uint8_t>(5000, 'x'), kZipImploded, 6));
        std::vector<uint8_t> bytes = ZipBuildArchive(archive);
        fs::create_directories(disk2_ / "EXTRA");
        ZipWriteFile((disk2_ / "EXTRA/PACK.ZIP").string(), bytes);
        // Distinct times, to see them carried over.
        fs::last_write_time(disk1_ / "APP/NOTES.TXT",
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    std::string Drives() const {
        return "A=" + disk1_.string() + ";B=" + disk2_.string() +
               ";D=" + (world_.root / "dest").string();
    }
    SetupRun Run(const std::vector<std::string>& script,
                 const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& prefix = {}) {
        return world_.Run(disk1_ / "SETUP.EXE", script, Drives(), environment, prefix);
    }
    fs::path Dest(const std::string& relative) const { return world_.root / "dest" / relative; }

    SetupWorld world_;
    fs::path disk1_, disk2_;
};

const char kCancelQuestion[] =
    "Setup has not completed installing the software.\\nAre you sure you want to cancel?";
const char kFailed[] = "The software has not been successfully installed.\\nYou must run Setup "
                       "again before using the software.";
const char kSuccess[] = "Setup has installed the software successfully\\nand added the "
                        "application(s) to the Program Manager.";
const char kNoGroup[] = "Setup has installed the software successfully\\nbut could not add the "
                        "application(s) to the Program Manager.";
const char kCopyFailed[] =
    "Insufficient memory to copy file.\\nClose another application or cancel Setup.";
const char kNoDestFile[] = "Cannot create destination file.\\nTry again or cancel Setup.";

const std::vector<std::string> kInstall = {"type 101 D:\\X", "click 1", "type 105 B:\\", "click 1",
                                           "answer ok"};

TEST_F(SetupRunTest, InstallsFromTwoDisksWithTheDiskPrompt) {
    MakeDisks();
    SetupRun run = Run(kInstall);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_TRUE(run.Has("control 102 STATIC \"Test Disk Two\"")) << run.transcript;
    EXPECT_TRUE(run.Has("control 105 EDIT \"A:\\\\\"")) << run.transcript;
    EXPECT_TRUE(run.Has("beep 0"));
    EXPECT_EQ(SetupWorld::Read(Dest("X/APP/DATA/DATA.DAT")), std::string(70000, 'd'));
    EXPECT_TRUE(fs::exists(Dest("X/APP/DATA/MORE.DAT")));
    EXPECT_EQ(fs::file_size(Dest("X/APP/DATA/MORE.DAT")), 0u);
    EXPECT_EQ(SetupWorld::Read(Dest("X/EXTRA/inside.txt")), "in");
    EXPECT_EQ(SetupWorld::Read(Dest("X/EXTRA/sub/deep.txt")), std::string(5000, 'x'));
    EXPECT_EQ(SetupWorld::Read(Dest("X/projects.zvt")), "APP:    D:\\X\\APP\r\nTOP:    D:\\X\r\n");
    // Installed programs stay runnable and keep their dates.
    EXPECT_NE(fs::status(Dest("X/APP/PROG.EXE")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(fs::last_write_time(Dest("X/APP/NOTES.TXT")),
              fs::last_write_time(disk1_ / "APP/NOTES.TXT"));
    // The group and its item on the desktop's menu.
    EXPECT_TRUE(
        fs::exists(world_.root / "home/config/menus/applications-merged/progman-test-group.menu"));
    EXPECT_TRUE(
        fs::exists(world_.root / "home/data/applications/progman-test-group-test-program.desktop"));
}

TEST_F(SetupRunTest, InstallingOntoTheDiskItselfKeepsItsFiles) {
    MakeDisks();
    // The destination is the first disk's own folder: each of its files is
    // its own destination and must not be emptied by being copied onto itself.
    SetupRun run = Run({"type 101 A:\\", "click 1", "type 105 B:\\", "click 1", "answer ok"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_EQ(SetupWorld::Read(disk1_ / "APP/PROG.EXE"), "#!/bin/sh\necho test program\n");
    EXPECT_EQ(fs::file_size(disk1_ / "APP/DATA/DATA.DAT"), 70000u);
    EXPECT_TRUE(fs::exists(disk1_ / "APP/DATA/MORE.DAT"));
}

TEST_F(SetupRunTest, DialogsTakeTheCaptionAndTheirPlace) {
    MakeDisks();
    SetupRun run = Run(
        {"screen 800 600", "type 101 D:\\X", "click 1", "type 105 B:\\", "click 1", "answer ok"});
    int dialogs = 0;
    for (const std::string& line : run.Lines()) {
        if (line.rfind("dialog 0x", 0) != 0) continue;
        ++dialogs;
        // Centred across, a third of the free space from the top.
        int x = 0, y = 0, width = 0, height = 0;
        size_t at = line.find(" at ");
        ASSERT_EQ(std::sscanf(line.c_str() + at, " at %d,%d size %dx%d", &x, &y, &width, &height),
                  4);
        EXPECT_EQ(x, (800 - width) / 2) << line;
        EXPECT_EQ(y, (600 - height) / 3) << line;
        EXPECT_NE(line.find("\"Test Product\""), std::string::npos) << line;
    }
    EXPECT_EQ(dialogs, 3) << run.transcript; // status, destination, insert disk
    EXPECT_TRUE(run.Has(
        "control 105 EDIT \"A:\\\\\" at 24,52 size 240x19 enabled border uppercase limit 65"))
        << run.transcript;
}

TEST_F(SetupRunTest, MeterCountsDirectoriesThenFiles) {
    MakeDisks();
    SetupRun run = Run(kInstall);
    std::vector<std::string> meter = run.Meter();
    // Shown: reset; the tree of DestDir and 3 directories; hidden and shown
    // again: reset; 5 files.
    std::vector<std::string> expected = {"0/0", "0/0", "0/0", "0/4", "1/4", "2/4",
                                         "3/4", "4/4", "0/4", "0/0", "0/0", "0/5",
                                         "1/5", "2/5", "3/5", "4/5", "5/5"};
    EXPECT_EQ(meter, expected) << run.transcript;
}

TEST_F(SetupRunTest, RootDestinationHasNoDoubledBackslash) {
    MakeDisks();
    SetupRun run = Run({"type 101 D:\\", "click 1", "type 105 B:\\", "click 1", "answer ok"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_TRUE(fs::exists(Dest("APP/PROG.EXE")));
    EXPECT_EQ(SetupWorld::Read(Dest("projects.zvt")), "APP:    D:\\APP\r\nTOP:    D:\\\r\n");
    EXPECT_FALSE(run.Has("D:\\\\\\\\")) << run.transcript;
}

TEST_F(SetupRunTest, TooLittleSpaceAsksAgain) {
    MakeDisks("800");
    fs::path small = world_.root / "dest";
    // A file system of 512 KiB as drive D:, mounted for the installer alone.
    SetupRun run =
        Run({"type 101 D:\\X", "click 1", "answer ok", "click 2"}, {},
            {"unshare", "-r", "-m", "sh", "-c",
             "mount -t tmpfs -o size=512k tmpfs '" + small.string() + "' && exec \"$0\""});
    if (run.transcript.empty()) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(
        run.Boxes(),
        std::vector<std::string>{"Drive D: contains 512K of free disk space.\\nSetup requires "
                                 "a minimum of 800K.\\nPlease select another drive."})
        << run.transcript;
    // The destination dialog again, with the default directory.
    size_t first = run.transcript.find("control 101 EDIT \"C:\\\\TESTAPP\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.transcript.find("control 101 EDIT \"C:\\\\TESTAPP\"", first + 1),
              std::string::npos);
    EXPECT_FALSE(run.Has("Creating destination directory tree..."));
}

TEST_F(SetupRunTest, AFullDiskLeavesNoShortFile) {
    MakeDisks("0");
    fs::path small = world_.root / "dest", listing = world_.root / "listing.txt";
    // 64 KiB: the program and the notes fit, the 70000-byte data file does
    // not. What is left is listed before the mount goes with its namespace.
    SetupRun run = Run(
        {"type 101 D:\\X", "click 1", "answer retry", "answer cancel", "answer yes", "answer ok"},
        {},
        {"unshare", "-r", "-m", "sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs '" + small.string() + "' && \"$0\"; " + "find '" +
             small.string() + "' -type f > '" + listing.string() + "'"});
    if (run.transcript.empty()) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(run.Boxes(),
              (std::vector<std::string>{kNoDestFile, kNoDestFile, kCancelQuestion, kFailed}))
        << run.transcript;
    std::string left = SetupWorld::Read(listing);
    EXPECT_NE(left.find("/X/APP/NOTES.TXT"), std::string::npos) << left;
    EXPECT_EQ(left.find("DATA.DAT"), std::string::npos) << left;
}

TEST_F(SetupRunTest, DirectoryThatCannotBeMadeAsksAgain) {
    MakeDisks("100", "1 = APP\\DATA\r\n2 = APP\r\n3 = EXTRA\r\n");
    SetupRun run = Run({"type 101 D:\\X", "click 1", "answer ok", "click 2"});
    EXPECT_EQ(run.Boxes(),
              std::vector<std::string>{"The D:\\\\X\\\\APP\\\\DATA directory cannot be "
                                       "created.\\nEnter another directory or try "
                                       "another drive."})
        << run.transcript;
    EXPECT_TRUE(fs::is_directory(Dest("X")));
    EXPECT_FALSE(fs::exists(Dest("X/APP")));
}

TEST_F(SetupRunTest, CancelInTheTreeStepAnsweredNoThenYes) {
    MakeDisks();
    SetupRun run =
        Run({"type 101 D:\\X", "click 1", "click 2", "answer no", "click 2", "answer yes",
             "type 101 D:\\X", "click 1", "type 105 B:\\", "click 1", "answer ok"});
    EXPECT_EQ(run.Boxes(), (std::vector<std::string>{kCancelQuestion, kCancelQuestion, kSuccess}))
        << run.transcript;
    // Yes greys the Cancel button and stops the step at its next directory;
    // the destination dialog comes back with the default directory, and the
    // status window, shown again, has Cancel enabled and an empty meter.
    std::vector<std::string> lines = run.Lines();
    auto find = [&](const std::string& text, size_t from) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return lines.size();
    };
    size_t greyed = find("enable 0x0108 off", 0);
    ASSERT_LT(greyed, lines.size()) << run.transcript;
    size_t again = find("control 101 EDIT \"C:\\\\TESTAPP\"", greyed);
    ASSERT_LT(again, lines.size()) << run.transcript;
    size_t enabled = find("enable 0x0108 on", again);
    size_t emptied = find("text 0x0107 \"0/0\"", again);
    size_t tree = find("Creating destination directory tree...", again);
    EXPECT_LT(enabled, tree) << run.transcript;
    EXPECT_LT(emptied, tree) << run.transcript;
    EXPECT_TRUE(fs::exists(Dest("X/EXTRA/inside.txt")));
}

TEST_F(SetupRunTest, CancelAtTheDiskPromptAnsweredNoThenInTheCopyStepYes) {
    MakeDisks();
    // "click 105" waits for the disk prompt (an edit field clicked does nothing).
    SetupRun run =
        Run({"type 101 D:\\X", "click 1", "click 105", "click 2", "answer no", "type 105 B:\\",
             "click 1", "click 2", "answer no", "click 2", "answer yes", "answer ok"});
    EXPECT_EQ(run.Boxes(), (std::vector<std::string>{kCancelQuestion, kCancelQuestion,
                                                     kCancelQuestion, kFailed}))
        << run.transcript;
    // The Yes came before the next attempt at the file: it stopped there.
    EXPECT_TRUE(fs::exists(Dest("X/APP/DATA/DATA.DAT")));
    EXPECT_FALSE(fs::exists(Dest("X/APP/DATA/MORE.DAT")));
    EXPECT_FALSE(fs::exists(Dest("X/projects.zvt")));
}

TEST_F(SetupRunTest, DiskPromptCancelledWithYesEnds) {
    MakeDisks();
    SetupRun run =
        Run({"type 101 D:\\X", "click 1", "click 105", "click 2", "answer yes", "answer ok"});
    EXPECT_EQ(run.Boxes(), (std::vector<std::string>{kCancelQuestion, kFailed})) << run.transcript;
}

TEST_F(SetupRunTest, DamagedArchiveRetryThenCancel) {
    MakeDisks();
    world_.Write(disk2_ / "EXTRA/PACK.ZIP", "PK\x03\x04 not an archive at all");
    SetupRun run = Run({"type 101 D:\\X", "click 1", "type 105 B:\\", "click 1", "answer retry",
                        "answer cancel", "answer yes", "answer ok"});
    EXPECT_EQ(run.Boxes(),
              (std::vector<std::string>{kCopyFailed, kCopyFailed, kCancelQuestion, kFailed}))
        << run.transcript;
    EXPECT_TRUE(run.Has("buttons retrycancel"));
}

TEST_F(SetupRunTest, ReadOnlyDestinationFileRetryThenCancel) {
    MakeDisks();
    SetupWorld::Write(Dest("X/APP/NOTES.TXT"), "keep me");
    fs::permissions(Dest("X/APP/NOTES.TXT"), fs::perms(0444));
    SetupRun run = Run({"type 101 D:\\X", "click 1", "answer retry", "answer cancel", "answer no",
                        "answer cancel", "answer yes", "answer ok"});
    EXPECT_EQ(run.Boxes(), (std::vector<std::string>{kNoDestFile, kNoDestFile, kCancelQuestion,
                                                     kNoDestFile, kCancelQuestion, kFailed}))
        << run.transcript;
    EXPECT_EQ(SetupWorld::Read(Dest("X/APP/NOTES.TXT")), "keep me");
}

TEST_F(SetupRunTest, NoProgramManagerAnswering) {
    MakeDisks("100", "1 = APP\r\n2 = APP\\DATA\r\n3 = EXTRA\r\n", false);
    SetupRun run = Run(kInstall);
    EXPECT_TRUE(run.Has("exec \"PROGMAN\" -> 2")) << run.transcript;
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kNoGroup}) << run.transcript;
    EXPECT_TRUE(fs::exists(Dest("X/projects.zvt")));
}

TEST_F(SetupRunTest, ExistingProjectsFileIsKept) {
    MakeDisks();
    SetupWorld::Write(Dest("X/PROJECTS.ZVT"), "MINE: Q:\\MINE\r\n");
    SetupRun run = Run(kInstall);
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_EQ(SetupWorld::Read(Dest("X/PROJECTS.ZVT")), "MINE: Q:\\MINE\r\n");
}

TEST_F(SetupRunTest, MissingMeterOrInformationFile) {
    MakeDisks();
    fs::remove(disk1_ / "SETUP.INF");
    SetupRun run = Run({"answer ok"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{"The A:\\\\SETUP.INF file cannot be "
                                                    "found.\\nPlease verify the distribution "
                                                    "diskette."})
        << run.transcript;
    fs::remove(disk1_ / "METER.DLL");
    world_.Write(disk1_ / "METER.DLL", "not a module");
    run = Run({"answer ok"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{"Setup cannot find the METER.DLL "
                                                    "file.\\nPlease verify the distribution "
                                                    "diskette."})
        << run.transcript;
}

TEST_F(SetupRunTest, AProgramFolderTooLongForSourceDirIsNotCut) {
    MakeDisks();
    // Cut to 65 characters at its last backslash, the program's folder would
    // be "outer", which holds a library and an information file of its own.
    fs::path outer = world_.root / "outer";
    fs::path deep = outer / std::string(70, 'l');
    fs::create_directories(deep);
    fs::copy_file(disk1_ / "SETUP.EXE", deep / "SETUP.EXE");
    fs::copy_file(disk1_ / "METER.DLL", deep / "METER.DLL");
    // The program finds its libraries beside itself.
    for (const char* library : {"libkinowin.so", "libkinoqt.so"})
        fs::copy_file(disk1_ / library, deep / library);
    fs::copy_file(disk1_ / "METER.DLL", outer / "METER.DLL");
    fs::copy_file(disk1_ / "SETUP.INF", outer / "SETUP.INF");
    SetupRun run = world_.Run(deep / "SETUP.EXE", {"answer ok", "click 2"}, Drives());
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{"Setup cannot find the METER.DLL "
                                                    "file.\\nPlease verify the distribution "
                                                    "diskette."})
        << run.transcript;
    EXPECT_FALSE(run.Has("dialog")) << run.transcript;
}

TEST_F(SetupRunTest, RejectedDestinationKeepsTheDialog) {
    MakeDisks();
    SetupRun run = Run({"type 101 D:\\A|B", "click 1", "type 101", "click 1", "click 2"});
    EXPECT_TRUE(run.Boxes().empty()) << run.transcript;
    EXPECT_FALSE(run.Has("dialog-end 0x0109 1")) << run.transcript;
    EXPECT_TRUE(run.Has("enable 0x010E off")) << run.transcript; // OK greyed for an empty field
    EXPECT_FALSE(fs::exists(Dest("A|B")));
}

TEST_F(SetupRunTest, ADestinationTooLongIsNotCut) {
    MakeDisks();
    // 72 characters typed: cut to 65 they would name another directory.
    std::string typed = "D:\\" + std::string(69, 'L');
    SetupRun run = Run({"type 101 " + typed, "click 1", "click 2"});
    EXPECT_TRUE(run.Boxes().empty()) << run.transcript;
    EXPECT_FALSE(run.Has("Creating destination directory tree...")) << run.transcript;
    EXPECT_TRUE(run.Has("beep 0")) << run.transcript;
    EXPECT_FALSE(fs::exists(Dest(std::string(62, 'L'))));
}

TEST_F(SetupRunTest, SecondInstanceEndsAtOnce) {
    MakeDisks();
    // This test holds the lock the way a running Setup does.
    setenv("XDG_RUNTIME_DIR", (world_.root / "run").c_str(), 1);
    setenv("KINO_WIN_DRIVER", "headless", 1);
    static char name[] = "setup_run_tests";
    static char* argv[] = {name, nullptr};
    ASSERT_GE(WinStartup(1, argv, "Setup"), 32);
    ASSERT_EQ(WinPreviousInstance("Setup"), 0);
    SetupRun run = Run(kInstall);
    WinShutdown();
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.Has("dialog")) << run.transcript;
    EXPECT_FALSE(fs::exists(Dest("X")));
}

// The DDE conversation, seen from a server that notes what it is told.
class SetupShellTest : public SetupRunTest {
  protected:
    void UseFakeShell() {
        fs::remove(disk1_ / "PROGMAN.EXE");
        fs::copy_file(fs::path(KINO_BIN_DIR) / "fake_progman", disk1_ / "PROGMAN.EXE");
    }
    std::vector<std::string> Log(const std::string& name) const {
        std::vector<std::string> lines;
        std::istringstream in(SetupWorld::Read(world_.root / name));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string LogFile(const std::string& name) const {
        return "FAKE_PROGMAN_LOG=" + (world_.root / name).string();
    }
    // The time of the first transcript line holding text.
    static long TimeOf(const SetupRun& run, const std::string& text) {
        std::istringstream in(run.transcript);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) return std::atol(line.c_str() + 1);
        return -1;
    }
};

TEST_F(SetupShellTest, CommandsOfTheGroupAndItsItem) {
    MakeDisks();
    UseFakeShell();
    SetupRun run = Run(kInstall, {LogFile("shell.log")});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_EQ(Log("shell.log"),
              (std::vector<std::string>{
                  "ready", "initiate", "execute [CreateGroup(Test Group,TEST.GRP)]",
                  "execute [AddItem(D:\\X\\APP\\PROG.EXE,Test Program,D:\\X\\APP\\PROG.EXE,0)]",
                  "terminate"}));
}

TEST_F(SetupShellTest, RefusedGroupSendsNoItem) {
    MakeDisks();
    UseFakeShell();
    SetupRun run = Run(kInstall, {LogFile("shell.log"), "FAKE_PROGMAN_MODE=nack"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kNoGroup}) << run.transcript;
    EXPECT_EQ(Log("shell.log"),
              (std::vector<std::string>{
                  "ready", "initiate", "execute [CreateGroup(Test Group,TEST.GRP)]", "terminate"}));
}

TEST_F(SetupShellTest, AShellThatNeverAnswersIsGivenUpAfter30Seconds) {
    MakeDisks();
    UseFakeShell();
    SetupRun run = Run(kInstall, {LogFile("shell.log"), "FAKE_PROGMAN_MODE=silent"});
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kNoGroup}) << run.transcript;
    // 30 s for the acknowledgement, then 3 s for the terminate that never comes.
    long started = TimeOf(run, "class \"DDEClient\"");
    long ended = TimeOf(run, "messagebox");
    EXPECT_GE(ended - started, 33000) << run.transcript;
    EXPECT_LT(ended - started, 34000) << run.transcript;
    EXPECT_EQ(Log("shell.log").size(), 4u); // ready, initiate, the group, terminate
}

TEST_F(SetupShellTest, TheFirstOfTwoServersIsThePartner) {
    MakeDisks("100", "1 = APP\r\n2 = APP\\DATA\r\n3 = EXTRA\r\n", false);
    fs::path server = fs::path(KINO_BIN_DIR) / "fake_progman";
    pid_t first = world_.Start(server, {LogFile("first.log")});
    for (int i = 0; i < 500 && Log("first.log").empty(); ++i)
        usleep(10000);
    pid_t second = world_.Start(server, {LogFile("second.log")});
    for (int i = 0; i < 500 && Log("second.log").empty(); ++i)
        usleep(10000);
    SetupRun run = Run(kInstall);
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    EXPECT_TRUE(SetupWorld::Reap(first, 5));
    EXPECT_TRUE(SetupWorld::Reap(second, 5));
    std::vector<std::string> a = Log("first.log"), b = Log("second.log");
    // Whichever answered first holds the conversation; the other is sent away.
    if (a.size() < b.size()) std::swap(a, b);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(b, (std::vector<std::string>{"ready", "initiate", "terminate"}));
}

TEST(SetupDistribution, InstallsTheSuite) {
    SetupWorld world;
    fs::path dist = fs::path(KINO_BIN_DIR).parent_path() / "dist";
    // The disks as drives A: and B:, the destination on C: (the home folder),
    // answered by the unattended script of the README.
    std::string drives = "A=" + (dist / "disk1").string() + ";B=" + (dist / "disk2").string();
    SetupRun run = world.Run(
        dist / "disk1/SETUP.EXE",
        {"type 101 C:\\KINOTEST", "click 1", "type 105 B:\\", "click 1", "answer ok"}, drives);
    EXPECT_EQ(run.Boxes(), std::vector<std::string>{kSuccess}) << run.transcript;
    fs::path dest = world.root / "home/KINOTEST";
    for (const char* name : {"sunset.anm", "balls.iff", "plasma.anm", "bands.anm", "stripes.anm",
                             "sprite.anm", "noise.anm", "flags.iff", "ANIMS.TXT"})
        EXPECT_TRUE(fs::exists(dest / "ANIM" / name)) << name;
    EXPECT_NE(fs::status(dest / "KINO/KINOVUE.EXE").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_NE(SetupWorld::Read(dest / "projects.zvt").find("ANIM:    C:\\KINOTEST\\ANIM\r\n"),
              std::string::npos);
    for (const char* entry :
         {"progman-kinovue-suite-kinovue.desktop", "progman-kinovue-suite-idlereel.desktop"})
        EXPECT_TRUE(fs::exists(world.root / "home/data/applications" / entry)) << entry;

    // The installed IdleReel, started in the installed folder, finds the
    // player and the animations there and starts it after the idle time;
    // the player plays until a key and says so in the state file.
    if (!fs::exists(dest / "KINO/IDLEREEL.EXE")) GTEST_SKIP() << "IdleReel is not in the build";
    SetupWorld::Write(world.root / "player.script", "f=20 key space\n");
    fs::create_directories(world.root / "capture");
    SetupRun idle = world.Run(
        dest / "KINO/IDLEREEL.EXE", {"wait 301000", "waitexit", "wait 2000"},
        "D=" + (world.root / "dest").string(),
        {"KINOVUE_DRIVER=headless", "KINOVUE_SCRIPT=" + (world.root / "player.script").string(),
         "KINOVUE_CAPTURE=" + (world.root / "capture").string(), "KINOVUE_CAPTURE_PNG=0"},
        {}, dest);
    EXPECT_TRUE(idle.Has("exec \"C:\\\\KINOTEST\\\\KINO\\\\KINOVUE -s -m -c -d "
                         "C:\\\\KINOTEST\\\\ANIM\\\\*.*\" -> "))
        << idle.transcript;
    std::string frames = SetupWorld::Read(world.root / "capture/frames.log");
    EXPECT_NE(frames.find("frame 20 "), std::string::npos) << frames;
    EXPECT_EQ(SetupWorld::Read(dest / "kinovue.zvt"), "not blanking\r\n");
}

} // namespace
