// The Program Manager stand-in's desktop files: checked by the freedesktop
// validator and found by a real menu reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/win/shell/shell_menu.h"

namespace fs = std::filesystem;

namespace {

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kino_shell_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        paths_ = ShellPaths{(root_ / "data").string(), (root_ / "config").string()};
        setenv("KINO_DRIVES", ("C=" + root_.string()).c_str(), 1);
        DosResetDrives();
    }
    void TearDown() override {
        unsetenv("KINO_DRIVES");
        DosResetDrives();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // An installed program: a runnable file below a tree with PROJECTS.ZVT on top.
    void Install(const std::string& program) {
        fs::create_directories((root_ / program).parent_path());
        std::ofstream(root_ / program) << "#!/bin/sh\n";
        fs::permissions(root_ / program, fs::perms::owner_all);
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int Run(const std::string& command) {
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path root_;
    ShellPaths paths_;
};

TEST_F(ShellTest, GroupAndItemsPassTheValidatorAndAMenuReaderFindsThem) {
    Install("inst/KINO/KINOVUE.EXE");
    Install("inst/KINO/IDLEREEL.EXE");
    std::ofstream(root_ / "inst" / "PROJECTS.ZVT") << "KINO:    C:\\inst\\KINO\r\n";
    ASSERT_TRUE(ShellCreateGroup(paths_, "KINOVUE Suite"));
    std::string entry;
    ASSERT_TRUE(ShellAddItem(
        paths_, "KINOVUE Suite",
        {"C:\\INST\\KINO\\KINOVUE.EXE", "Kinovue", "C:\\INST\\KINO\\KINOVUE.EXE", 0}, &entry));
    ASSERT_TRUE(ShellAddItem(
        paths_, "KINOVUE Suite",
        {"C:\\INST\\KINO\\IDLEREEL.EXE", "IdleReel", "C:\\INST\\KINO\\IDLEREEL.EXE", 0}));
    std::string text = Read(entry);
    EXPECT_NE(text.find("Exec=" + (root_ / "inst/KINO/KINOVUE.EXE").string() + "\n"),
              std::string::npos)
        << text;
    // The programs read PROJECTS.ZVT from where they start: the top of the tree.
    EXPECT_NE(text.find("Path=" + (root_ / "inst").string() + "\n"), std::string::npos) << text;
    EXPECT_EQ(Run("desktop-file-validate '" + entry + "' '" + paths_.dataHome +
                  "/desktop-directories/progman-kinovue-suite.directory'"),
              0);

    // A desktop's root menu that merges the user's menus, as desktops ship one.
    fs::create_directories(root_ / "sys/menus");
    std::ofstream(root_ / "sys/menus/applications.menu")
        << "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
           "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
           "<DefaultMergeDirs/></Menu>\n";
    std::ofstream(root_ / "menu.py")
        << "import xdg.Menu\n"
           "menu = xdg.Menu.parse()\n"
           "for sub in menu.getEntries():\n"
           "    if isinstance(sub, xdg.Menu.Menu):\n"
           "        names = sorted(e.DesktopEntry.getName() for e in sub.getEntries()\n"
           "                       if isinstance(e, xdg.Menu.MenuEntry))\n"
           "        print(sub.getName() + ': ' + ', '.join(names))\n";
    std::string command = "env XDG_CONFIG_HOME='" + paths_.configHome + "' XDG_DATA_HOME='" +
                          paths_.dataHome + "' XDG_CONFIG_DIRS='" + (root_ / "sys").string() +
                          "' XDG_DATA_DIRS='" + (root_ / "sysdata").string() +
                          "' /usr/bin/python3 '" + (root_ / "menu.py").string() + "' > '" +
                          (root_ / "menu.txt").string() + "'";
    ASSERT_EQ(Run(command), 0);
    EXPECT_EQ(Read(root_ / "menu.txt"), "KINOVUE Suite: IdleReel, Kinovue\n");
}

TEST_F(ShellTest, StartUpItemsGoToAutostart) {
    Install("inst/KINO/IDLEREEL.EXE");
    ASSERT_TRUE(ShellCreateGroup(paths_, "StartUp"));
    std::string entry;
    ASSERT_TRUE(ShellAddItem(paths_, "StartUp", {"C:\\INST\\KINO\\IDLEREEL.EXE", "IdleReel", "", 0},
                             &entry));
    EXPECT_EQ(fs::path(entry).parent_path(), fs::path(paths_.configHome) / "autostart");
    EXPECT_FALSE(fs::exists(fs::path(paths_.configHome) / "menus"));
    EXPECT_EQ(Run("desktop-file-validate '" + entry + "'"), 0);
}

TEST_F(ShellTest, ProgramsThatAreNotThereAreRefused) {
    ASSERT_TRUE(ShellCreateGroup(paths_, "Group"));
    EXPECT_FALSE(ShellAddItem(paths_, "Group", {"C:\\NOWHERE\\X.EXE", "X", "", 0}));
    EXPECT_FALSE(ShellAddItem(paths_, "Group", {"Q:\\UNMAPPED.EXE", "X", "", 0}));
    EXPECT_FALSE(ShellAddItem(paths_, "Group", {"", "X", "", 0}));
}

TEST_F(ShellTest, ExecQuotesPathsWithReservedCharacters) {
    // DOS names may hold "$" and "%", which the Exec key must quote and double.
    Install("odd$dir/100%/RUN.EXE");
    std::string entry;
    ASSERT_TRUE(ShellAddItem(paths_, "Group",
                             {"C:\\odd$dir\\100%\\RUN.EXE -f20 A:\\B", "Run", "", 0}, &entry));
    std::string exec =
        "Exec=\"" + root_.string() + "/odd\\\\$dir/100%%/RUN.EXE\" -f20 \"A:\\\\\\\\B\"\n";
    EXPECT_NE(Read(entry).find(exec), std::string::npos) << Read(entry);
    EXPECT_EQ(Run("desktop-file-validate '" + entry + "'"), 0);
}

TEST(ShellCommands, ParsesExecuteStrings) {
    static const struct {
        const char* text;
        bool ok;
        const char* parsed; // name(arg|arg) per command, joined by ";"
    } kCases[] = {
        {"[CreateGroup(Sample Group,SAMPLE.GRP)]", true, "CreateGroup(Sample Group|SAMPLE.GRP)"},
        {"[CreateGroup(Sample Group)][AddItem(C:\\A.EXE,A,C:\\A.EXE,0)]", true,
         "CreateGroup(Sample Group);AddItem(C:\\A.EXE|A|C:\\A.EXE|0)"},
        {" [AddItem(\"C:\\A B.EXE\", \"Title, with comma\")] ", true,
         "AddItem(C:\\A B.EXE|Title, with comma)"},
        {"[ShowGroup]", true, "ShowGroup()"},
        {"", false, ""},
        {"CreateGroup(x)", false, ""},
        {"[CreateGroup(x]", false, ""},
        {"[CreateGroup(x)", false, ""},
        {"[(x)]", false, ""},
    };
    for (const auto& c : kCases) {
        std::vector<ShellCommand> commands;
        EXPECT_EQ(ShellParseCommands(c.text, commands), c.ok) << c.text;
        if (!c.ok) continue;
        std::string parsed;
        for (const ShellCommand& command : commands) {
            if (!parsed.empty()) parsed += ";";
            parsed += command.name + "(";
            for (size_t i = 0; i < command.arguments.size(); ++i)
                parsed += (i > 0 ? "|" : "") + command.arguments[i];
            parsed += ")";
        }
        EXPECT_EQ(parsed, c.parsed) << c.text;
    }
}

TEST(ShellCommands, Ids) {
    EXPECT_EQ(ShellId("KINOVUE Suite"), "kinovue-suite");
    EXPECT_EQ(ShellId("  A//b  "), "a-b");
    EXPECT_EQ(ShellId("!!!"), "group");
    EXPECT_TRUE(ShellIsStartUpGroup("StartUp"));
    EXPECT_TRUE(ShellIsStartUpGroup("startup"));
    EXPECT_FALSE(ShellIsStartUpGroup("Start"));
}

} // namespace
