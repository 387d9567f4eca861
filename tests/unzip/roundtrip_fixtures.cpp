// Real archives made by other people's archivers: wherever 7-Zip decodes a
// member to the size and CRC-32 its directory records, the engine writes
// the same bytes. (7-Zip keeps the names' case and code page, the engine
// maps them, so members are paired by size and CRC.)
#include "tests/unzip/cases_support.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace ziptest;

namespace {

struct Member {
    std::string name;
    int method;
    uint32_t size;
    uint32_t crc;
};

std::map<std::string, std::vector<Member>> ReadMembers() {
    std::map<std::string, std::vector<Member>> out;
    std::ifstream in(std::string(KINO_FIXTURES) + "/zip/MEMBERS.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string zip, name, method, flags, size, crc;
        std::getline(ss, zip, '\t');
        std::getline(ss, name, '\t');
        std::getline(ss, method, '\t');
        std::getline(ss, flags, '\t');
        std::getline(ss, size, '\t');
        std::getline(ss, crc, '\t');
        out[zip].push_back({name, std::atoi(method.c_str()), uint32_t(std::stoul(size)),
                            uint32_t(std::stoul(crc, nullptr, 16))});
    }
    return out;
}

// (size, CRC-32) of every file below root -> its path.
std::map<std::pair<uint32_t, uint32_t>, std::string> FilesByContent(const std::string& root) {
    std::map<std::pair<uint32_t, uint32_t>, std::string> out;
    for (const auto& rel : Tree(root)) {
        if (rel.ends_with("/")) continue;
        auto bytes = ReadAll(root + "/" + rel);
        out[{uint32_t(bytes.size()), ZipCrc32(bytes.data(), bytes.size())}] = root + "/" + rel;
    }
    return out;
}

} // namespace

TEST(RealArchives, SameBytesAs7Zip) {
    if (!Have7Zip()) GTEST_SKIP() << "7zz is not installed";
    auto members = ReadMembers();
    ASSERT_FALSE(members.empty()) << "no MEMBERS.tsv below " << KINO_FIXTURES;
    int compared = 0;
    for (const auto& [zip, list] : members) {
        TempDir tmp;
        std::string path = std::string(KINO_FIXTURES) + "/zip/" + zip;
        SevenZipExtract(path, tmp / "7z");
        mkdir((tmp / "ours").c_str(), 0755);
        RunResult r = RunEngine(path, tmp / "ours");
        auto theirs = FilesByContent(tmp / "7z");
        auto ours = FilesByContent(tmp / "ours");
        for (const Member& m : list) {
            if (m.method > 6) continue;
            auto t = theirs.find({m.size, m.crc});
            if (t == theirs.end()) continue; // 7-Zip could not decode it
            auto o = ours.find({m.size, m.crc});
            ASSERT_NE(o, ours.end()) << zip << ": " << m.name << "\n" << r.err << r.out;
            EXPECT_TRUE(ReadAll(o->second) == ReadAll(t->second)) << zip << ": " << m.name;
            ++compared;
        }
    }
    // The stored, shrunk and imploded members (7-Zip decodes no reduced ones).
    EXPECT_GT(compared, 150);
}
