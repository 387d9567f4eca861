// Output trees: folders found case-insensitively and never through links,
// temporary files committed over files and links, and listings that follow
// changes made behind the tree's back.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/dos/dos_sandbox.h"

namespace {

void Touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(DosTree, FoldersFoundMadeOrRefused) {
    DosSandbox box;
    const std::string r = box.root;
    mkdir((r + "/Docs").c_str(), 0755);
    mkdir((r + "/elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink("elsewhere", (r + "/Link").c_str()), 0);
    Touch(r + "/plain");
    DosTree* tree = DosTreeOpen(r.c_str());
    ASSERT_NE(tree, nullptr);
    struct Case {
        const char* relative;
        int status;
        size_t failedLength;
    };
    const Case cases[] = {
        {"docs/new/deeper", DOS_TREE_OK, 0}, {"DOCS", DOS_TREE_OK, 0},
        {"link/x", DOS_TREE_LINK, 4},        {"LINK", DOS_TREE_LINK, 4},
        {"plain/x", DOS_TREE_NOT_FOLDER, 5}, {"docs/../x", DOS_TREE_NOT_FOLDER, 7},
    };
    for (const Case& c : cases) {
        int folder = -1;
        size_t failed = 0;
        EXPECT_EQ(DosTreeFolder(tree, c.relative, true, &folder, &failed), c.status) << c.relative;
        if (c.status != DOS_TREE_OK) {
            EXPECT_EQ(failed, c.failedLength) << c.relative;
        }
    }
    EXPECT_EQ(Names(r + "/Docs"), std::vector<std::string>{"new"});
    EXPECT_TRUE(Names(r + "/elsewhere").empty());
    DosTreeClose(tree);
}

TEST(DosTree, TemporaryFilesCommittedOverFilesAndLinks) {
    DosSandbox box;
    const std::string r = box.root;
    Touch(r + "/README.TXT", "old");
    Touch(r + "/victim", "victim");
    ASSERT_EQ(symlink("victim", (r + "/link.txt").c_str()), 0);
    DosTree* tree = DosTreeOpen(r.c_str());
    ASSERT_NE(tree, nullptr);
    int root = -1;
    ASSERT_EQ(DosTreeFolder(tree, "", true, &root, nullptr), DOS_TREE_OK);

    DosTreeEntry readme = DosTreeLookup(tree, root, "readme.txt");
    EXPECT_TRUE(readme.exists);
    EXPECT_EQ(readme.hostName, "README.TXT");
    DosTreeEntry link = DosTreeLookup(tree, root, "LINK.TXT");
    EXPECT_TRUE(link.isLink);
    EXPECT_FALSE(DosTreeLookup(tree, root, "absent").exists);

    for (const std::string& name : {readme.hostName, link.hostName}) {
        std::string temp;
        DosFile* file = DosTreeCreateTemp(tree, root, 0644, temp);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(temp.rfind(".kinozip-", 0), 0u);
        ASSERT_EQ(DosWrite(file, "new", 3), 3u);
        ASSERT_EQ(DosClose(file), 0);
        ASSERT_EQ(DosTreeCommit(tree, root, temp, name.c_str(), 0x21, 0), 0);
    }
    EXPECT_EQ(Slurp(r + "/README.TXT"), "new");
    struct stat st;
    ASSERT_EQ(lstat((r + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Slurp(r + "/victim"), "victim");

    std::string temp;
    DosFile* file = DosTreeCreateTemp(tree, root, 0644, temp);
    ASSERT_NE(file, nullptr);
    DosClose(file);
    EXPECT_EQ(DosTreeDiscard(tree, root, temp), 0);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"README.TXT", "link.txt", "victim"}));
    DosTreeClose(tree);
}

// A folder removed, or replaced by a link, behind the tree's back is found
// out when next walked, not written through.
TEST(DosTree, ChangesBehindItsBack) {
    DosSandbox box;
    const std::string r = box.root;
    DosTree* tree = DosTreeOpen(r.c_str());
    ASSERT_NE(tree, nullptr);
    int folder = -1;
    ASSERT_EQ(DosTreeFolder(tree, "a", true, &folder, nullptr), DOS_TREE_OK);
    ASSERT_EQ(DosTreeFolder(tree, "b", true, &folder, nullptr), DOS_TREE_OK);
    // Descriptors are closed beyond a few dozen folders, so walks open again.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(
            DosTreeFolder(tree, ("many/f" + std::to_string(i)).c_str(), true, &folder, nullptr),
            DOS_TREE_OK);
    rmdir((r + "/a").c_str());
    rmdir((r + "/b").c_str());
    mkdir((r + "/elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink("elsewhere", (r + "/b").c_str()), 0);
    EXPECT_EQ(DosTreeFolder(tree, "a/x", true, &folder, nullptr), DOS_TREE_OK);
    EXPECT_EQ(DosTreeFolder(tree, "b/x", true, &folder, nullptr), DOS_TREE_LINK);
    EXPECT_TRUE(Names(r + "/elsewhere").empty());
    EXPECT_EQ(Names(r + "/a"), std::vector<std::string>{"x"});
    DosTreeClose(tree);
}
