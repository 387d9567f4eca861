// Files over bytes in memory: the same reads, seeks and text mode as a file
// on disk with those bytes, and no writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace {

std::string ReadRest(DosFile* file, size_t piece) {
    std::string out;
    std::vector<char> buffer(piece);
    size_t n;
    while ((n = DosRead(file, buffer.data(), piece)) > 0)
        out.append(buffer.data(), n);
    return out;
}

TEST(DosMemoryFile, ReadsSeeksAndTellsLikeAFile) {
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7 + i / 300);
    DosFile* file = DosOpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(file, nullptr);
    // Pieces smaller and larger than the file's buffer.
    EXPECT_EQ(ReadRest(file, 1000), bytes);
    EXPECT_EQ(DosTell(file), long(bytes.size()));
    ASSERT_EQ(DosSeek(file, 70000, DOS_SEEK_SET), 0);
    char four[4] = {};
    EXPECT_EQ(DosRead(file, four, 4), 4u);
    EXPECT_EQ(std::string(four, 4), bytes.substr(70000, 4));
    ASSERT_EQ(DosSeek(file, -10, DOS_SEEK_CUR), 0);
    EXPECT_EQ(DosTell(file), 69994);
    ASSERT_EQ(DosSeek(file, -3, DOS_SEEK_END), 0);
    EXPECT_EQ(ReadRest(file, 70000), bytes.substr(bytes.size() - 3));
    EXPECT_EQ(DosSeek(file, -1, DOS_SEEK_SET), -1);
    // Beyond the end is allowed, as for a file; reads there deliver nothing.
    ASSERT_EQ(DosSeek(file, 300000, DOS_SEEK_SET), 0);
    EXPECT_EQ(DosRead(file, four, 4), 0u);
    EXPECT_EQ(DosWrite(file, "x", 1), 0u) << "a memory file is for reading";
    EXPECT_EQ(DosClose(file), 0);
}

TEST(DosMemoryFile, TextModeAndLines) {
    const std::string text = "one\r\ntwo\rthree\r\n\r\nlast";
    DosFile* file = DosOpenMemory(text.data(), text.size(), true);
    ASSERT_NE(file, nullptr);
    char line[80];
    std::vector<std::string> lines;
    while (DosGets(line, int(sizeof line), file) != nullptr)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\rthree\n", "\n", "last"}));
    DosClose(file);
}

TEST(DosMemoryFile, NoBytes) {
    DosFile* empty = DosOpenMemory(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    char c;
    EXPECT_EQ(DosRead(empty, &c, 1), 0u);
    EXPECT_EQ(DosClose(empty), 0);
    EXPECT_EQ(DosOpenMemory(nullptr, 5), nullptr);
}

} // namespace
