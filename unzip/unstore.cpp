// Method 0: the member's bytes unchanged. Small members and the bytes the
// block buffer already holds go through the output buffer; the body of a
// large member goes from the archive to the file in large runs, without the
// copies into the block and output buffers.
#include <algorithm>
#include <cstring>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {

constexpr uint32_t kDirectRun = 256 * 1024; // a multiple of the block size

// Through the block buffer, as NextDataByte and PutOutputByte would take the
// bytes, until the member ends or (with stopAtBlockEnd) the block buffer is
// empty.
void CopyThroughBuffers(UnzipState& s, bool stopAtBlockEnd) {
    while (s.compressedLeft > 0) {
        if (s.unreadCount <= 0 && (stopAtBlockEnd || !ReadNextBlock(s))) break;
        unsigned run = unsigned(std::min<int64_t>(
            {int64_t(s.unreadCount), s.compressedLeft, int64_t(kOutputSize - s.outCount)}));
        memcpy(s.outBuffer + s.outCount, s.blockBuffer + s.readPointer, run);
        s.readPointer += int(run);
        s.unreadCount -= int(run);
        s.compressedLeft -= run;
        s.outCount += run;
        if (s.outCount == unsigned(kOutputSize)) WriteOutBlock(s);
    }
}

// Whole blocks straight from the archive to the file while a run's worth is
// left, through a buffer of their own. Afterwards the block reader stands as
// if it had read those blocks itself: the last one in the block buffer, used
// up. Without memory for the buffer the caller goes on through the buffers.
void CopyDirect(UnzipState& s) {
    uint8_t* run = static_cast<uint8_t*>(AllocBlock(kDirectRun));
    if (!run) return;
    WriteOutBlock(s); // what came before goes out first
    // The block buffer was used up at a block's end, so the run begins at
    // the next block, and every read but the last brings whole blocks.
    const uint64_t start = s.blockPosition + kBlockSize;
    uint64_t taken = 0;
    size_t last = 0; // bytes of the last read that brought any
    while (s.compressedLeft >= int64_t(kDirectRun)) {
        size_t got = s.source.read(s.source.context, run, kDirectRun);
        if (got == 0) break;
        s.compressedLeft -= int64_t(got);
        WriteOutBytes(s, run, got); // a failed write ends the member here
        taken += got;
        last = got;
        if (got < kDirectRun) break;
    }
    if (taken > 0) {
        size_t tail = last % kBlockSize ? last % kBlockSize : kBlockSize;
        memcpy(s.blockBuffer, run + last - tail, tail);
        s.blockPosition = start + (taken - tail);
        s.readPointer = int(tail);
        s.unreadCount = 0;
    }
    FreeBlock(run);
}

} // namespace

void CopyStored(UnzipState& s) {
    CopyThroughBuffers(s, true);
    // The direct path needs the block buffer used up at a block's end.
    if (s.compressedLeft >= int64_t(kDirectRun) && s.unreadCount <= 0 &&
        s.readPointer == kBlockSize)
        CopyDirect(s);
    CopyThroughBuffers(s, false);
}

} // namespace unzip
