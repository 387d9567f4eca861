// Running the engine on archives the writers build, with its messages caught.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/zip_test_support.h"
#include "unzip/unzip.h"

namespace ziptest {

struct RunResult {
    int code = -1;
    std::string out; // standard output (the bad-CRC lines)
    std::string err; // standard error (every other message)
};

// Extracts the archive file at path into destination.
inline RunResult RunEngine(const std::string& path, const std::string& destination) {
    RunResult r;
    fflush(stdout);
    fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = UnzipArchive(path.c_str(), destination.c_str());
    fflush(stdout);
    fflush(stderr);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Writes the archive as dir/name and extracts it into dir/out (created).
inline RunResult WriteAndRun(const TempDir& dir, const ZipArchive& archive,
                             const std::string& name = "test.zip",
                             const std::string& outName = "out") {
    std::string zip = dir / name;
    EXPECT_TRUE(ZipWriteFile(zip, ZipBuildArchive(archive)));
    std::string out = dir / outName;
    mkdir(out.c_str(), 0755);
    return RunEngine(zip, out);
}

inline std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The names in a host folder, sorted (without "." and "..").
inline std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below a folder, as relative paths with "/", sorted.
inline void ListTree(const std::string& root, const std::string& rel,
                     std::vector<std::string>& out) {
    for (const auto& n : ListDir(root + (rel.empty() ? "" : "/" + rel))) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (stat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.push_back(r + "/");
            ListTree(root, r, out);
        } else {
            out.push_back(r);
        }
    }
}

inline std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    ListTree(root, "", out);
    return out;
}

} // namespace ziptest
