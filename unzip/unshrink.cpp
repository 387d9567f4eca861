// Method 1: dynamic LZW with codes of 9 to 13 bits, grown and pruned by the
// compressor's own control codes.
#include "unzip/unzip_state.h"

namespace unzip {

namespace {
constexpr uint16_t kFree = 0xFFFF;
constexpr unsigned kTableEnd = 8192; // next free code when the table is full
// A string that does not fit into what is left of the output buffer: byte
// after byte, writing the buffer out when it is full. Answers the new count.
[[gnu::noinline]] unsigned PutString(UnzipState& s, unsigned count, const uint8_t* bytes,
                                     unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        s.outBuffer[count++] = bytes[i];
        if (count == unsigned(kOutputSize)) {
            s.outCount = count;
            WriteOutBlock(s);
            count = 0;
        }
    }
    return count;
}

} // namespace

void PruneLeafCodes(UnzipState& s, unsigned& nextFree) {
    // Marks kept apart from the prefixes: an entry below the next free code
    // that no other entry there names as its prefix is a leaf and is freed.
    // Only entries below the next free code count; a free entry named as a
    // prefix (damaged data) stays free.
    uint16_t* prefix = s.codeTable;
    uint8_t* hasChild = s.shrink.hasChild;
    const unsigned end = nextFree;
    memset(hasChild, 0, kCodeEntries);
    // Prefixes at or above the next free code land on the unused last mark.
    for (unsigned c = 257; c < end; ++c) {
        unsigned p = prefix[c];
        hasChild[p < end ? p : kTableEnd] = 1;
    }
    // Every entry below the old next free code was in use, and that code
    // itself was free (or the end): the lowest freed entry is the new one.
    // A mark of 0 turns the prefix into all ones (free), without a branch.
    for (unsigned c = 257; c < end; ++c)
        prefix[c] = uint16_t(prefix[c] | (hasChild[c] - 1u));
    unsigned lowest = 257;
    while (lowest < end && hasChild[lowest])
        ++lowest;
    nextFree = lowest;
}

void ExpandShrunk(UnzipState& s) {
    uint16_t* prefix = s.codeTable;
    uint8_t* suffix = s.shrink.suffix;
    uint8_t* stack = s.shrink.stack;
    for (unsigned c = 0; c < 256; ++c) {
        prefix[c] = 0;
        suffix[c] = uint8_t(c);
    }
    for (unsigned c = 256; c < unsigned(kCodeEntries); ++c) {
        prefix[c] = kFree;
        suffix[c] = 0;
    }
    int codeSize = 9;
    unsigned nextFree = 257;

    BitReader bits = s.bits;
    uint8_t* out = s.outBuffer;
    unsigned count = s.outCount;

    unsigned code = ReadBits(s, bits, codeSize);
    if (!s.endOfData) {
        uint8_t firstByte = uint8_t(code);
        count = PutString(s, count, &firstByte, 1);
        unsigned oldCode = code;
        for (;;) {
            code = ReadBits(s, bits, codeSize);
            if (s.endOfData) break;
            bool stop = false;
            while (code == 256) {
                unsigned subCode = ReadBits(s, bits, codeSize);
                if (subCode == 1) {
                    // Codes wider than 13 bits do not exist: damaged data.
                    if (codeSize == 13) {
                        stop = true;
                        break;
                    }
                    ++codeSize;
                } else if (subCode == 2) {
                    PruneLeafCodes(s, nextFree);
                }
                code = ReadBits(s, bits, codeSize);
                if (s.endOfData) {
                    stop = true;
                    break;
                }
            }
            if (stop) break;
            unsigned incoming = code;

            // The string, last byte first; a free entry is the one about to
            // be defined: the previous string and its first byte. A string
            // longer than the stack only comes from damaged data.
            unsigned sp = kStackSize;
            while (code >= 257 && sp > 0) {
                if (prefix[code] == kFree) {
                    stack[--sp] = firstByte;
                    code = oldCode;
                } else {
                    stack[--sp] = suffix[code];
                    code = prefix[code];
                }
            }
            if (sp == 0) break;
            firstByte = suffix[code];
            stack[--sp] = firstByte;

            unsigned length = kStackSize - sp;
            if (length < kOutputSize - count) {
                if (length <= 8) {
                    for (unsigned i = 0; i < length; ++i)
                        out[count + i] = stack[sp + i];
                } else {
                    memcpy(out + count, stack + sp, length);
                }
                count += length;
            } else {
                count = PutString(s, count, stack + sp, length);
            }

            if (nextFree < kTableEnd) {
                prefix[nextFree] = uint16_t(oldCode);
                suffix[nextFree] = firstByte;
                do
                    ++nextFree;
                while (nextFree < kTableEnd && prefix[nextFree] != kFree);
            }
            oldCode = incoming;
        }
    }
    s.outCount = count;
    s.bits = bits;
}

} // namespace unzip
