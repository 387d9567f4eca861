// One member's compressed data decoded from memory, without an archive around
// it: the engine's state set up as UnzipArchive sets it up, then ExtractMember
// into a file of the folder given. Used by the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "unzip/unzip_state.h"

namespace decodetest {

struct MemoryData {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;
};

inline size_t MemoryDataRead(void* context, void* buffer, size_t count) {
    MemoryData& m = *static_cast<MemoryData*>(context);
    size_t left = m.position < m.size ? m.size - m.position : 0;
    size_t n = count < left ? count : left;
    if (n) memcpy(buffer, m.bytes + m.position, n);
    m.position += n;
    return n;
}

inline long MemoryDataSeek(void* context, uint32_t offset) {
    static_cast<MemoryData*>(context)->position = offset;
    return long(offset);
}

struct DecodeRun {
    int result = -1;
    std::vector<uint8_t> output;
};

// Decodes packed as a member of the method and flags given into folder/m.bin
// (folder must exist); stringCopies off makes unshrink walk every chain.
inline DecodeRun DecodeMemberData(const uint8_t* packed, size_t packedSize, uint16_t method,
                                  uint16_t flags, uint32_t uncompressedSize,
                                  const std::string& folder, bool stringCopies = true) {
    auto s = std::make_unique<unzip::UnzipState>();
    std::vector<uint8_t> block(unzip::kBlockSize + unzip::kSpillBytes);
    std::vector<uint8_t> out(unzip::kOutputSize);
    std::vector<uint16_t> codes(unzip::kCodeEntries);
    MemoryData memory{packed, packedSize, 0};
    s->source = UnzipReader{&memory, uint32_t(packedSize), MemoryDataRead, MemoryDataSeek};
    s->archiveLength = uint32_t(packedSize);
    s->blockBuffer = block.data();
    s->outBuffer = out.data();
    s->codeTable = codes.data();
    s->shrinkStringCopies = stringCopies;
    snprintf(s->destination, sizeof s->destination, "%s", folder.c_str());
    snprintf(s->memberName, sizeof s->memberName, "m.bin");
    s->permissions = 0x80;
    s->localHeader.method = method;
    s->localHeader.flags = flags;
    s->localHeader.compressedSize = uint32_t(packedSize);
    s->localHeader.uncompressedSize = uncompressedSize;
    DecodeRun run;
    run.result = unzip::ExtractMember(*s);
    std::ifstream in(folder + "/m.bin", std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

} // namespace decodetest
