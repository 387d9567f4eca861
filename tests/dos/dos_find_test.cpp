// The DOS wildcard rules and the directory search.
#include "tests/dos/dos_sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(DosWildcard, MatchTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "README", true}, // also a name without extension
        {"*.*", "intro.anm", true},
        {"*.*", "name.", true},
        {"*", "intro.anm", true}, // a lone star takes every name
        {"*", "README", true},
        {"*.", "README", true},
        {"*.", "intro.anm", false},
        {"*.anm", "INTRO.ANM", true}, // letters in either case
        {"*.ANM", "intro.anm", true},
        {"*.anm", "intro.anmx", false},
        {"*.anm", "intro.an", false},
        {"A*.AN?", "abc.an", true}, // "?" also takes the end of the part
        {"A*.AN?", "abc.anm", true},
        {"A*.AN?", "a.anm", true},
        {"A*.AN?", "abc.anmx", false},
        {"A*.AN?", "bbc.anm", false},
        {"FILE?.TXT", "FILE.TXT", true},
        {"FILE?.TXT", "file1.txt", true},
        {"FILE?.TXT", "FILE12.TXT", false},
        {"??", "a", true},
        {"?", "ab", false},
        {"A?C", "AC", false}, // "?" takes the C, then nothing is left for "C"
        {"A?C", "ABC", true},
        {"*xyz.txt", "abc.txt", true}, // what follows "*" in its part is not looked at
        {"a.*", "a.b.c", false},       // both split at the last "."
        {"*.c", "a.b.c", true},
        {"a.b.*", "a.b.c", true},
        {"README", "readme", true},
        {"README", "README.TXT", false},
        {"intro.anm", "intro.anm.bak", false},
        {"", "a", false},
        {"k\xe9.txt", "K\xe9.TXT", true}, // bytes above 127 compare exactly
        {"k\xe9.txt", "k\xc9.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

std::vector<std::string> FindAll(const std::string& pattern,
                                 std::vector<uint32_t>* sizes = nullptr) {
    std::vector<std::string> names;
    DosFind find;
    for (int found = DosFindFirst(pattern.c_str(), find); found == 1; found = DosFindNext(find)) {
        names.push_back(find.name);
        if (sizes) sizes->push_back(find.size);
    }
    EXPECT_EQ(find.state, nullptr); // a finished search has freed itself
    DosFindClose(find);
    DosFindClose(find);
    return names;
}

using Names = std::vector<std::string>;

TEST(DosFindFiles, OrderAndExclusions) {
    DosSandbox box;
    box.MakeDir("Sub");
    box.MakeFile("Sub/b.anm", "bb");
    box.MakeFile("Sub/A.ANM", "a");
    box.MakeFile("Sub/Z.anm", "zzz");
    box.MakeFile("Sub/c.txt", "");
    box.MakeFile("Sub/README", "r");
    box.MakeFile("Sub/.hidden.anm", "h");
    box.MakeDir("Sub/dir.anm");
    box.MakeDir("Sub/DIR");
    ASSERT_EQ(symlink("b.anm", box.Path("Sub/link.anm").c_str()), 0);
    ASSERT_EQ(symlink("dir.anm", box.Path("Sub/dlink.anm").c_str()), 0);
    box.Drives(nullptr, box.root);

    std::vector<uint32_t> sizes;
    EXPECT_EQ(FindAll("C:\\SUB\\*.ANM", &sizes), (Names{"A.ANM", "Z.anm", "b.anm", "link.anm"}));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1, 3, 2, 2}));
    struct Case {
        std::string pattern;
        Names names;
    };
    const Case cases[] = {
        {"C:\\sub\\*.*", {"A.ANM", "README", "Z.anm", "b.anm", "c.txt", "link.anm"}},
        {"C:/sub/*", {"A.ANM", "README", "Z.anm", "b.anm", "c.txt", "link.anm"}},
        {"C:\\sub\\*.", {"README"}},
        {box.Path("Sub") + "/?.anm", {"A.ANM", "Z.anm", "b.anm"}},
        {"C:\\sub\\readme", {"README"}},
        {"C:\\sub\\dir", {}},
        {"C:\\sub\\*.exe", {}},
        {"C:\\nowhere\\*.*", {}},
        {"C:\\sub\\", {}},
        {"Q:\\*.*", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindAll(c.pattern), c.names) << c.pattern;

    // Without a directory part the host's current folder is searched;
    // "C:" alone is C:'s current directory.
    ASSERT_EQ(chdir(box.Path("Sub").c_str()), 0);
    EXPECT_EQ(FindAll("*.TXT"), (Names{"c.txt"}));
    EXPECT_EQ(FindAll("C:z*.*"), (Names{"Z.anm"}));
    EXPECT_EQ(FindAll("\\sub\\a*.*"), (Names{"A.ANM"}));
}

TEST(DosFindFiles, RestartAndClose) {
    DosSandbox box;
    box.MakeFile("one.anm", "1");
    box.MakeFile("two.anm", "2");
    DosFind find;
    std::string pattern = box.Path("*.anm");
    ASSERT_EQ(DosFindFirst(pattern.c_str(), find), 1);
    EXPECT_STREQ(find.name, "one.anm");
    // A new search in the same record starts over.
    ASSERT_EQ(DosFindFirst(pattern.c_str(), find), 1);
    EXPECT_STREQ(find.name, "one.anm");
    ASSERT_EQ(DosFindNext(find), 1);
    EXPECT_STREQ(find.name, "two.anm");
    DosFindClose(find);
    EXPECT_EQ(DosFindNext(find), 0);
    EXPECT_EQ(DosFindFirst(nullptr, find), 0);
}

} // namespace
