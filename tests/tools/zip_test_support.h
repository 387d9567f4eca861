// Helpers of the archive tests: temporary folders, files, the data sets the
// writers are tried on, and 7-Zip as an independent extractor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/zip_lz.h"
#include "tools/zip_writer.h"

namespace ziptest {

// A fresh folder below /tmp, removed when the object goes.
struct TempDir {
    std::string path;
    TempDir() {
        char buf[] = "/tmp/kino_zip_XXXXXX";
        const char* p = mkdtemp(buf);
        path = p ? p : "";
    }
    ~TempDir() {
        if (std::getenv("KINO_KEEP_TMP")) return;
        if (!path.empty()) {
            std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
            [[maybe_unused]] int rc = std::system(cmd.c_str());
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    ZipReadFile(path, bytes);
    return bytes;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline bool Have7Zip() { return std::system("command -v 7zz >/dev/null 2>&1") == 0; }

// Runs 7-Zip on the archive into dir; its exit code (0 = all good).
inline int SevenZipExtract(const std::string& archive, const std::string& dir) {
    std::string cmd = "7zz x -y -bd -bb0 '-o" + dir + "' '" + archive + "' >'" + dir + ".log' 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 7;
    for (auto& b : v) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        b = uint8_t(s);
    }
    return v;
}

// The repository's own sources, concatenated: real text.
inline std::vector<uint8_t> RepoSources(size_t limit) {
    std::vector<uint8_t> out;
    for (const char* dir : {"/tools", "/tests/tools", "/unzip", "/platform/dos", "/player"}) {
        std::string path = std::string(KINO_SOURCE_DIR) + dir;
        DIR* d = opendir(path.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && (n.ends_with(".cpp") || n.ends_with(".h") || n.ends_with(".txt")))
                names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            auto bytes = ReadAll(path + "/" + n);
            out.insert(out.end(), bytes.begin(), bytes.end());
            if (out.size() >= limit) {
                out.resize(limit);
                return out;
            }
        }
    }
    return out;
}

// A real binary: the running test program.
inline std::vector<uint8_t> OwnProgram(size_t limit) {
    auto bytes = ReadAll("/proc/self/exe");
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

struct DataSet {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Every shape of data the coders must handle, from nothing to several
// table refills.
inline std::vector<DataSet> DataSets() {
    std::vector<DataSet> sets;
    sets.push_back({"empty", {}});
    sets.push_back({"one byte", {0x41}});
    sets.push_back({"two bytes", {0x90, 0x90}});
    sets.push_back({"run of 20000", std::vector<uint8_t>(20000, 'a')});
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < 3000; ++i)
            v.push_back(uint8_t(i % 7 == 0 ? 0x90 : 'x' + i % 3));
        sets.push_back({"short period with DLE", v});
    }
    sets.push_back({"random 70000", RandomBytes(70000, 1)});
    sets.push_back({"mixed 400000", ZipSampleData(400000, 5)});
    sets.push_back({"sources 300000", RepoSources(300000)});
    sets.push_back({"program 300000", OwnProgram(300000)});
    return sets;
}

struct MethodCase {
    const char* name;
    uint16_t method;
    uint16_t flags;
};

inline const std::vector<MethodCase>& AllMethods() {
    static const std::vector<MethodCase> kAll = {
        {"stored", kZipStored, 0},
        {"shrink", kZipShrunk, 0},
        {"reduce1", 2, 0},
        {"reduce2", 3, 0},
        {"reduce3", 4, 0},
        {"reduce4", 5, 0},
        {"implode4k2", kZipImploded, 0},
        {"implode4k3", kZipImploded, kZipImplode3Trees},
        {"implode8k2", kZipImploded, kZipImplode8K},
        {"implode8k3", kZipImploded, kZipImplode8K | kZipImplode3Trees},
    };
    return kAll;
}

} // namespace ziptest
