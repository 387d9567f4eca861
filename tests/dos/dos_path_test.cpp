// Drives, KINO_DRIVES, case-insensitive lookup and the current directory.
#include "tests/dos/dos_sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Host(const char* dosPath) {
    std::string host;
    return DosHostPath(dosPath, host) ? host : std::string("<not found>");
}

// $C and $D in a case stand for the sandbox folders mapped to C: and D:.
std::string Expand(std::string text, const DosSandbox& box) {
    for (size_t at; (at = text.find("$C")) != std::string::npos;)
        text.replace(at, 2, box.Path("c"));
    for (size_t at; (at = text.find("$D")) != std::string::npos;)
        text.replace(at, 2, box.Path("d"));
    return text;
}

TEST(DosDrives, MappingAndKinoDrives) {
    struct Case {
        const char* drives; // KINO_DRIVES, null when unset; HOME is $C
        const char* dosPath;
        const char* host;
    };
    const Case cases[] = {
        {nullptr, "C:\\x\\y.anm", "$C/x/y.anm"},
        {nullptr, "c:/x", "$C/x"},
        {nullptr, "C:\\", "$C"},
        {nullptr, "Z:\\usr\\bin", "/usr/bin"},
        {nullptr, "Z:\\", "/"},
        {nullptr, "D:\\x", "<not found>"},
        {nullptr, "/usr//bin/", "/usr/bin"},
        {nullptr, "C:\\\\x//y\\", "$C/x/y"},
        {"D=$D", "D:\\x", "$D/x"},
        {"d=$D/;C=$D", "C:\\x", "$D/x"},
        {"C=$D;D=$C", "D:\\x", "$C/x"},
        {"Z=$D", "Z:\\x", "$D/x"},
        {"Z=$D", "/usr", "/usr"},
        {"C=", "C:\\x", "<not found>"},
        {"junk;=x;1=/;DD=/;E=$D", "E:\\x", "$D/x"},
        {"junk;=x;1=/;DD=/;E=$D", "F:\\x", "<not found>"},
        {"", "C:\\x", "$C/x"},
    };
    DosSandbox box;
    box.MakeDir("c");
    box.MakeDir("d");
    for (const Case& c : cases) {
        std::string drives = c.drives ? Expand(c.drives, box) : "";
        box.Drives(c.drives ? drives.c_str() : nullptr, box.Path("c"));
        EXPECT_EQ(Host(c.dosPath), Expand(c.host, box))
            << "KINO_DRIVES=" << (c.drives ? c.drives : "(unset)") << " path " << c.dosPath;
    }
    EXPECT_EQ(Host(nullptr), "<not found>");
}

TEST(DosPaths, CaseInsensitiveLookup) {
    DosSandbox box;
    box.MakeDir("Anims");
    box.MakeFile("Anims/Intro.ANM", "x");
    box.MakeFile("B.txt", "x");
    box.MakeFile("b.TXT", "x");
    box.MakeDir("Sub");
    box.MakeDir("SUB");
    box.Drives(nullptr, box.root);
    struct Case {
        const char* dosPath;
        const char* host; // below the sandbox
    };
    const Case cases[] = {
        {"C:\\ANIMS\\INTRO.ANM", "Anims/Intro.ANM"},
        {"C:/anims/intro.anm", "Anims/Intro.ANM"},
        {"C:\\anims\\New File.Txt", "Anims/New File.Txt"}, // new: case as given
        {"C:\\NoDir\\Sub\\File", "NoDir/Sub/File"},        // nothing below a new folder
        {"C:\\B.TXT", "B.txt"},                            // first match in byte order
        {"C:\\b.TXT", "b.TXT"},                            // exact match first
        {"C:\\sub", "SUB"},                                // "SUB" < "Sub" in byte order
        {"C:\\Sub", "Sub"},                                //
        {"C:\\anims\\..\\b.txt", "Anims/../B.txt"},        // ".." kept for the host
        {"C:\\.\\anims", "./Anims"},                       //
        {"C:\\a_long_file_name_kept_whole.text", "a_long_file_name_kept_whole.text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Host(c.dosPath), box.Path(c.host)) << c.dosPath;
}

TEST(DosPaths, RelativeAndCurrentDrive) {
    DosSandbox box;
    box.MakeDir("c");
    box.MakeDir("c/Anims");
    box.MakeFile("c/Anims/Intro.anm", "x");
    box.MakeDir("d");
    box.MakeFile("d/Other.anm", "x");
    std::string drives = "D=" + box.Path("d");
    box.Drives(drives.c_str(), box.Path("c"));
    ASSERT_EQ(chdir(box.Path("c/Anims").c_str()), 0);
    struct Case {
        const char* dosPath;
        std::string host;
    };
    const Case cases[] = {
        {"intro.ANM", "Intro.anm"},                            // relative to the host's folder
        {"..\\anims\\INTRO.anm", "../Anims/Intro.anm"},        //
        {"C:intro.anm", "Intro.anm"},                          // C: holds the host's folder
        {"Z:intro.anm", "Intro.anm"},                          // so does Z:
        {"D:other.ANM", box.Path("d/Other.anm")},              // D: does not: its root
        {"\\anims\\intro.anm", box.Path("c/Anims/Intro.anm")}, // the current drive is C:
        {"", "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Host(c.dosPath), c.host) << c.dosPath;

    // The current drive follows the host's folder.
    ASSERT_EQ(chdir(box.Path("d").c_str()), 0);
    EXPECT_EQ(Host("\\other.anm"), box.Path("d/Other.anm"));
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(Host("\\usr"), "/usr");
}

TEST(DosPaths, CurrentDirForms) {
    DosSandbox box;
    box.MakeDir("home");
    box.MakeDir("home/anims");
    box.MakeDir("home/anims/Deep Down");
    box.MakeDir("cd");
    ASSERT_EQ(symlink(box.Path("home").c_str(), box.Path("link").c_str()), 0);
    struct Case {
        const char* drives;
        std::string home;
        std::string cwd;
        std::string dos;
    };
    const Case cases[] = {
        {nullptr, box.Path("home"), box.Path("home"), "C:\\"},
        {nullptr, box.Path("home"), box.Path("home/anims"), "C:\\anims"},
        {nullptr, box.Path("home"), box.Path("home/anims/Deep Down"), "C:\\anims\\Deep Down"},
        {nullptr, box.Path("home"), "/", "Z:\\"},
        {nullptr, box.Path("home"), "/usr/bin", "Z:\\usr\\bin"},
        {nullptr, box.Path("link"), box.Path("home/anims"), "C:\\anims"}, // HOME through a link
        {"A=@/home/anims", box.Path("home"), box.Path("home/anims/Deep Down"), "A:\\Deep Down"},
        {"D=@/cd", box.Path("home"), box.Path("cd"), "D:\\"},
        {"Z=@/cd", box.Path("home"), "/usr", "/usr"}, // on no drive: the host path
        {"C=@/home/", box.Path("cd"), box.Path("home/anims"), "C:\\anims"},
    };
    for (const Case& c : cases) {
        std::string drives = c.drives ? c.drives : "";
        if (size_t at = drives.find('@'); at != std::string::npos) drives.replace(at, 1, box.root);
        box.Drives(c.drives ? drives.c_str() : nullptr, c.home);
        ASSERT_EQ(chdir(c.cwd.c_str()), 0) << c.cwd;
        std::string dos = DosCurrentDir();
        EXPECT_EQ(dos, c.dos) << "cwd " << c.cwd;
        // The answer leads back to the same folder.
        struct stat here, there;
        ASSERT_EQ(stat(".", &here), 0);
        ASSERT_EQ(stat(Host(dos.c_str()).c_str(), &there), 0) << dos;
        EXPECT_EQ(here.st_ino, there.st_ino) << dos;
    }
}

} // namespace
