// Helpers of the engine tests: temporary folders, captured runs, the files an
// extraction left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "unzip/unzip.h"

namespace enginetest {

namespace fs = std::filesystem;

struct TempDir {
    std::string path;
    TempDir() {
        char buf[] = "/tmp/kino_unzip_XXXXXX";
        const char* p = mkdtemp(buf);
        path = p ? p : "";
    }
    ~TempDir() {
        if (path.empty()) return;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return ~UnzipCrc32Bytewise(0xFFFFFFFFu, bytes.data(), bytes.size());
}

struct RunResult {
    int result = -1;
    std::string err;
    std::string out;
};

inline RunResult Extract(const std::string& archive, const std::string& destination) {
    RunResult run;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    run.result = UnzipArchive(archive.c_str(), destination.c_str());
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

// Every regular file below root, by path relative to root.
inline std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return files;
}

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

} // namespace enginetest
