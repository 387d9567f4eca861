// Memory blocks of whole 16-byte units, with a test hook that makes them fail.
#include "platform/dos/dos.h"

#include <cstdlib>

namespace {

long blocksInUse = 0;
long callsLeft = -1; // successful calls still allowed; -1: no limit
long bytesLeft = -1; // bytes still allowed; -1: no limit

} // namespace

void* AllocBlock(uint32_t byteCount) {
    // n / 16 rounded up, without the overflow of (n + 15) / 16 near 2^32.
    uint32_t units = byteCount / 16 + (byteCount % 16 != 0 ? 1 : 0);
    // The unit count is 16 bits wide; a larger request fails rather than
    // giving a smaller block than asked for.
    if (units > 65535) return nullptr;
    if (callsLeft == 0) return nullptr;
    if (bytesLeft >= 0 && long(byteCount) > bytesLeft) return nullptr;
    // A request of 0 bytes gets a valid block of one unit, as DOS answers a
    // 0-paragraph request with a block of its own.
    size_t size = units == 0 ? 16 : size_t(units) * 16;
    void* block = nullptr;
    if (posix_memalign(&block, 16, size) != 0) return nullptr;
    if (callsLeft > 0) --callsLeft;
    if (bytesLeft >= 0) bytesLeft -= long(byteCount);
    ++blocksInUse;
    return block;
}

void FreeBlock(void* block) {
    if (block == nullptr) return;
    std::free(block);
    --blocksInUse;
}

void DosFailAllocAfter(long calls, long bytes) {
    callsLeft = calls < 0 ? -1 : calls;
    bytesLeft = bytes < 0 ? -1 : bytes;
}

void DosAllocNormal() { DosFailAllocAfter(-1, -1); }

long DosBlocksInUse() { return blocksInUse; }
