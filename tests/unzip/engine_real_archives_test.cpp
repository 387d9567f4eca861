// Real archives made by other people's archivers: every member comes out with
// the size and CRC-32 of the list kept beside them, and equal to what 7-Zip
// extracts wherever 7-Zip can decode it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/unzip/engine_test_support.h"

using namespace enginetest;

namespace {

const std::string kZipFixtures = std::string(KINO_FIXTURES) + "/zip";

struct ListedMember {
    std::string name;
    int method = 0;
    size_t size = 0;
    uint32_t crc = 0;
};

std::map<std::string, std::vector<ListedMember>> ReadMemberList() {
    std::map<std::string, std::vector<ListedMember>> list;
    std::ifstream in(kZipFixtures + "/MEMBERS.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        if (f.size() < 6) continue;
        ListedMember m;
        m.name = f[1];
        m.method = std::stoi(f[2]);
        m.size = std::stoul(f[4]);
        m.crc = uint32_t(std::stoul(f[5], nullptr, 16));
        list[f[0]].push_back(m);
    }
    return list;
}

// The output path of a member name: bytes outside the printable range are
// dropped, spaces become "_". Compared without case, as old archivers differ.
std::string MappedName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        if (c == ' ')
            out += '_';
        else if (c >= 0x21 && c <= 0x7E)
            out += char(c);
    return Lower(out);
}

std::map<std::string, std::vector<uint8_t>> FilesByMappedName(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (auto& [path, bytes] : FilesBelow(root))
        files[MappedName(path)] = bytes;
    return files;
}

bool HaveSevenZip() { return std::system("command -v 7zz >/dev/null 2>&1") == 0; }

class RealArchive : public testing::TestWithParam<std::string> {};

TEST_P(RealArchive, EveryMemberComesOutWithItsListedSizeAndCrc) {
    static const auto list = ReadMemberList();
    const std::string archive = GetParam();
    ASSERT_TRUE(list.count(archive)) << archive << " is not in MEMBERS.tsv";
    TempDir tmp;
    fs::create_directory(tmp / "out");
    RunResult run = Extract(kZipFixtures + "/" + archive, tmp / "out");

    auto files = FilesByMappedName(tmp / "out");
    int unknownMethods = 0;
    for (const ListedMember& m : list.at(archive)) {
        SCOPED_TRACE(m.name);
        auto it = files.find(MappedName(m.name));
        if (m.method > 6) {
            // A member that cannot be decoded leaves nothing behind.
            ++unknownMethods;
            EXPECT_EQ(it, files.end());
            continue;
        }
        ASSERT_NE(it, files.end()) << "no output file";
        EXPECT_EQ(it->second.size(), m.size);
        EXPECT_EQ(Crc(it->second), m.crc);
    }
    size_t lines = 0;
    for (size_t at = 0;
         (at = run.err.find(":  unknown compression method\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, size_t(unknownMethods)) << run.err;
    EXPECT_EQ(run.result, unknownMethods ? 1 : 0) << run.err << run.out;
    EXPECT_EQ(run.out, "");

    if (!HaveSevenZip()) GTEST_SKIP() << "7zz not installed";
    std::string cmd = "7zz x -y -bd '-o" + (tmp / "7z") + "' '" + kZipFixtures + "/" + archive +
                      "' >/dev/null 2>&1";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    // 7-Zip's files that carry the right content must equal ours.
    std::map<std::string, uint32_t> listed;
    for (const ListedMember& m : list.at(archive))
        if (m.method <= 6) listed[MappedName(m.name)] = m.crc;
    for (auto& [name, bytes] : FilesByMappedName(tmp / "7z")) {
        if (!listed.count(name) || Crc(bytes) != listed[name]) continue;
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(files[name] == bytes) << name << " differs from 7-Zip's";
    }
}

std::vector<std::string> FixtureArchives() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(kZipFixtures, ec)) {
        std::string n = e.path().filename().string();
        std::string ext = Lower(e.path().extension().string());
        if (ext == ".zip") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string n;
    for (char c : info.param)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealArchive, testing::ValuesIn(FixtureArchives()), TestName);

TEST(RealArchives, AllListedArchivesArePresent) {
    auto list = ReadMemberList();
    auto present = FixtureArchives();
    EXPECT_GE(present.size(), 17u);
    for (auto& [archive, members] : list)
        EXPECT_TRUE(std::find(present.begin(), present.end(), archive) != present.end()) << archive;
}

} // namespace
