// UnzipArchive over arbitrary bytes, each input into a fresh temporary folder
// that is removed afterwards: nothing may crash, read or write outside the
// engine's buffers, or create anything outside the destination. The input
// goes in one of three ways: from memory into a folder, from memory into the
// current directory, or as an archive file named by DOS paths on a drive
// mapped to the folder (the file reader and the DOS path mapping).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/dos/dos.h"
#include "tests/unzip/decode_support.h"
#include "unzip/unzip.h"

namespace {

namespace fs = std::filesystem;

// Everything the run made must lie in base/dest; only the archive itself
// may stand beside it.
void CheckInside(const fs::path& base) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(base, ec)) {
        std::string name = e.path().filename().string();
        if (name != "dest" && name != "in.zip") {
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

void FromMemory(const uint8_t* data, size_t size, const fs::path& base, bool intoCurrent) {
    decodetest::MemoryData memory{data, size, 0};
    UnzipReader reader;
    reader.context = &memory;
    reader.length = uint32_t(size);
    reader.read = decodetest::MemoryDataRead;
    reader.seek = decodetest::MemoryDataSeek;
    if (!intoCurrent) {
        std::string destination = (base / "dest").string();
        UnzipArchiveFromReader(reader, "fuzz.zip", destination.c_str());
        return;
    }
    fs::path saved = fs::current_path();
    fs::current_path(base / "dest");
    UnzipArchiveFromReader(reader, "fuzz.zip", "");
    fs::current_path(saved);
}

// The archive as a file on drive F:, mapped to base; the names in DOS form
// and in another case than on disk, as an installer would give them.
void FromFile(const uint8_t* data, size_t size, const fs::path& base) {
    {
        std::ofstream out(base / "in.zip", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string drives = "F=" + base.string();
    setenv("KINO_DRIVES", drives.c_str(), 1);
    DosResetDrives();
    UnzipArchive("F:\\IN.ZIP", "F:\\DEST");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "kino_unzip_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 0;
    fs::path base = pattern;
    fs::create_directory(base / "dest");
    switch (size % 3) {
        case 0:
            FromMemory(data, size, base, false);
            break;
        case 1:
            FromMemory(data, size, base, true);
            break;
        default:
            FromFile(data, size, base);
            break;
    }
    CheckInside(base);
    // Now and then the input as the data of a shrunk member, decoded once
    // with string copies and once walking every chain: not a byte may differ.
    if (size % 4 == 3) {
        auto copied = decodetest::DecodeMemberData(data, size, 1, 0, 0, true);
        auto walked = decodetest::DecodeMemberData(data, size, 1, 0, 0, false);
        if (copied.output != walked.output) {
            fprintf(stderr, "unshrink string copies differ from the chains\n");
            abort();
        }
    }
    // Or as the data of a reduced or imploded member, the first byte
    // choosing the method and the implode variant: damaged follower sets and
    // trees, straight at the decoders.
    if (size % 4 == 1) {
        uint16_t method = uint16_t(2 + data[0] % 5);
        uint16_t flags = uint16_t((data[0] >> 3) & 6);
        decodetest::DecodeMemberData(data + 1, size - 1, method, flags, 1u << 16);
    }
    RemoveTree(base);
    return 0;
}
