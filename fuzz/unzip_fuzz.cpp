// UnzipArchive over arbitrary bytes, each run into a fresh temporary folder:
// nothing may crash, read or write outside the engine's buffers, or create
// anything outside the destination.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tests/unzip/decode_support.h"
#include "unzip/unzip.h"

namespace {

namespace fs = std::filesystem;

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t position;
};

size_t MemoryRead(void* context, void* buffer, size_t count) {
    Memory& m = *static_cast<Memory*>(context);
    size_t left = m.position < m.size ? m.size - m.position : 0;
    size_t n = count < left ? count : left;
    if (n) memcpy(buffer, m.data + m.position, n);
    m.position += n;
    return n;
}

long MemorySeek(void* context, uint32_t offset) {
    static_cast<Memory*>(context)->position = offset;
    return long(offset);
}

// Everything the run made must lie in base/dest.
void CheckInside(const fs::path& base) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(base, ec)) {
        if (e.path().filename() != "dest") {
            fprintf(stderr, "created outside the destination: %s\n", e.path().c_str());
            abort();
        }
    }
    for (auto& e : fs::recursive_directory_iterator(base / "dest", ec)) {
        if (e.is_symlink()) {
            fprintf(stderr, "a link was made: %s\n", e.path().c_str());
            abort();
        }
    }
}

void RemoveTree(const fs::path& base) {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(base, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char pattern[] = "/tmp/kino_unzip_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    fs::path base = pattern;
    fs::create_directory(base / "dest");
    Memory memory{data, size, 0};
    UnzipReader reader;
    reader.context = &memory;
    reader.length = uint32_t(size);
    reader.read = MemoryRead;
    reader.seek = MemorySeek;
    // Both forms of destination: a folder, and the current directory.
    if (size % 2 == 0) {
        std::string destination = (base / "dest").string();
        UnzipArchiveFromReader(reader, "fuzz.zip", destination.c_str());
    } else {
        fs::path saved = fs::current_path();
        fs::current_path(base / "dest");
        UnzipArchiveFromReader(reader, "fuzz.zip", "");
        fs::current_path(saved);
    }
    CheckInside(base);
    // Now and then the input as the data of a shrunk member, decoded once
    // with string copies and once walking every chain: not a byte may differ.
    if (size % 4 == 3) {
        fs::create_directory(base / "copied");
        fs::create_directory(base / "walked");
        auto copied = decodetest::DecodeMemberData(data, size, 1, 0, 0, base / "copied", true);
        auto walked = decodetest::DecodeMemberData(data, size, 1, 0, 0, base / "walked", false);
        if (copied.output != walked.output) {
            fprintf(stderr, "unshrink string copies differ from the chains\n");
            abort();
        }
    }
    RemoveTree(base);
    return 0;
}
