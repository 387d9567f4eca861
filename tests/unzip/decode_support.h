// One member's compressed data decoded from memory, without an archive around
// it: the engine's state set up as UnzipArchive sets it up, then ExtractMember
// with the output going to memory. Used by the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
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
    bool keepOutput = true; // off: the bytes are only counted (benchmarks)
    uint64_t outputSize = 0;
};

inline void CollectBytes(void* context, const uint8_t* bytes, size_t count) {
    auto& run = *static_cast<DecodeRun*>(context);
    run.outputSize += count;
    if (run.keepOutput) run.output.insert(run.output.end(), bytes, bytes + count);
}

inline void DropMessage(void*, UnzipMessageKind, const char*) {}

// Decodes packed as the data of a member of the method and flags given, the
// bytes collected in memory (nothing is written); stringCopies off makes
// unshrink walk every chain. The member's compressed size is packedSize, or
// compressedSize when that is given (a member whose data ends early); the
// result is 0 only when the output's CRC-32 is crc32.
inline DecodeRun DecodeMemberData(const uint8_t* packed, size_t packedSize, uint16_t method,
                                  uint16_t flags, uint64_t uncompressedSize,
                                  bool stringCopies = true, uint64_t compressedSize = 0,
                                  bool keepOutput = true, uint32_t crc32 = 0) {
    auto s = std::make_unique<unzip::UnzipState>();
    std::vector<uint8_t> block(unzip::kBlockSize + unzip::kSpillBytes);
    std::vector<uint8_t> out(unzip::kOutputSize);
    std::vector<uint16_t> codes(unzip::kCodeEntries);
    MemoryData memory{packed, packedSize, 0};
    DecodeRun run;
    run.keepOutput = keepOutput;
    s->source = UnzipReader{&memory, uint32_t(packedSize), MemoryDataRead, MemoryDataSeek};
    s->archiveLength = uint32_t(packedSize);
    s->blockBuffer = block.data();
    s->outBuffer = out.data();
    s->codeTable = codes.data();
    s->shrinkStringCopies = stringCopies;
    s->options.mode = UNZIP_MODE_PIPE;
    s->options.data = CollectBytes;
    s->options.dataContext = &run;
    s->options.message = DropMessage;
    snprintf(s->memberName, sizeof s->memberName, "m.bin");
    s->localHeader.method = method;
    s->localHeader.flags = flags;
    s->localHeader.compressedSize = compressedSize ? compressedSize : packedSize;
    s->localHeader.uncompressedSize = uncompressedSize;
    s->localHeader.crc32 = crc32;
    run.result = unzip::ExtractMember(*s);
    return run;
}

} // namespace decodetest
