// Method 1: dynamic LZW with codes of 9 to 13 bits, grown and pruned by the
// compressor's own control codes.
#include <algorithm>
#include <bit>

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

// The free entries from 257 up as bits, so that finding the next free entry
// above one just defined costs a few word tests.
void MarkFreeEntries(UnzipState& s) {
    uint64_t* bits = s.shrinkStrings.freeBits;
    const uint16_t* prefix = s.codeTable;
    for (unsigned w = 0; w < kTableEnd / 64; ++w) {
        uint64_t word = 0;
        for (unsigned i = 0; i < 64; ++i)
            word |= uint64_t(prefix[w * 64 + i] == kFree) << i;
        bits[w] = word;
    }
    // Entries up to 256 are never free entries to define.
    for (unsigned w = 0; w < 4; ++w)
        bits[w] = 0;
    bits[4] &= ~uint64_t(1);
}

// The lowest free entry above code, or the end of the table.
inline unsigned NextFreeAbove(const uint64_t* bits, unsigned code) {
    unsigned c = code + 1;
    if (c >= kTableEnd) return kTableEnd;
    unsigned w = c / 64;
    uint64_t word = bits[w] & (~uint64_t(0) << (c % 64));
    while (word == 0) {
        if (++w == kTableEnd / 64) return kTableEnd;
        word = bits[w];
    }
    return w * 64 + unsigned(std::countr_zero(word));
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

bool gShrinkStringCopies = true;

void ExpandShrunk(UnzipState& s) {
    uint16_t* prefix = s.codeTable;
    uint8_t* suffix = s.shrink.suffix;
    uint8_t* stack = s.shrink.stack;
    uint16_t* stringLength = s.shrinkStrings.length;
    uint64_t* stringPosition = s.shrinkStrings.position;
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
    uint64_t* freeBits = s.shrinkStrings.freeBits;
    MarkFreeEntries(s);

    // Each entry's string also lies in the output where it last came out
    // (position and length kept per entry); while that is inside the window
    // the string is copied from there instead of walking its prefix chain.
    // The copy is the same string while every entry on the chain is in use
    // and unchanged: an entry is stable when its prefix was a byte or a
    // stable entry in use when it was defined, and entries in use can only
    // lose a prefix when pruning does not count them as children (entries at
    // or above the next free code); data that does that is decoded by the
    // chains alone from then on.
    bool copies = gShrinkStringCopies;
    uint8_t* stable = s.shrinkStrings.stable;
    auto stableString = [&](unsigned c) { return c < 256 || (prefix[c] != kFree && stable[c]); };

    BitReader bits = s.bits;
    uint8_t* out = s.outBuffer;
    unsigned count = s.outCount;
    auto flushIfFull = [&]() {
        if (count == unsigned(kOutputSize)) {
            s.outCount = count;
            WriteOutBlock(s);
            count = 0;
        }
    };

    unsigned code = ReadBits(s, bits, codeSize);
    if (!s.endOfData) {
        uint8_t firstByte = uint8_t(code);
        out[count++] = firstByte;
        flushIfFull();
        unsigned oldCode = code;
        uint64_t oldPosition = 0;
        unsigned oldLength = 1;
        if (code >= 256) copies = false;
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
                    unsigned end = nextFree;
                    PruneLeafCodes(s, nextFree);
                    MarkFreeEntries(s);
                    for (unsigned c = end; copies && c < kTableEnd; ++c)
                        if (prefix[c] != kFree) copies = false;
                }
                code = ReadBits(s, bits, codeSize);
                if (s.endOfData) {
                    stop = true;
                    break;
                }
            }
            if (stop) break;
            const unsigned incoming = code;
            const uint64_t position = uint64_t(s.outPosition) + count; // where this string goes
            const bool free = code >= 257 && prefix[code] == kFree;
            if (free && code != nextFree) copies = false;

            // Where the string can be copied from: the entry's last place,
            // or for the entry about to be defined the previous string,
            // which it repeats with its first byte behind.
            uint64_t from = 0;
            unsigned length = 0;
            if (copies && code >= 257) {
                if (!free) {
                    if (stable[code]) {
                        from = stringPosition[code];
                        length = stringLength[code];
                    }
                } else if (stableString(oldCode)) {
                    from = oldPosition;
                    length = oldLength + 1;
                }
                if (position - from > uint64_t(kOutputSize)) length = 0;
            }

            if (code < 256) {
                firstByte = uint8_t(code);
                length = 1;
                out[count++] = firstByte;
                flushIfFull();
            } else if (length > 0) {
                unsigned source = unsigned(from) & (kOutputSize - 1);
                firstByte = out[source];
                if (source + length <= unsigned(kOutputSize) &&
                    count + length < unsigned(kOutputSize)) {
                    CopyInsideBuffer(out, count, source, length);
                    count += length;
                } else {
                    for (unsigned i = 0; i < length; ++i) {
                        uint8_t b = out[source];
                        source = (source + 1) & (kOutputSize - 1);
                        out[count++] = b;
                        flushIfFull();
                    }
                }
            } else {
                // The string, last byte first; a free entry is the one about
                // to be defined: the previous string and its first byte. A
                // string longer than the stack only comes from damaged data.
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

                length = kStackSize - sp;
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
            }
            if (incoming >= 257 && !free) stringPosition[incoming] = position;

            if (nextFree < kTableEnd) {
                stable[nextFree] = stableString(oldCode);
                prefix[nextFree] = uint16_t(oldCode);
                suffix[nextFree] = firstByte;
                stringPosition[nextFree] = oldPosition;
                stringLength[nextFree] = uint16_t(std::min(oldLength + 1, 0xFFFFu));
                freeBits[nextFree / 64] &= ~(uint64_t(1) << (nextFree % 64));
                nextFree = NextFreeAbove(freeBits, nextFree);
            }
            oldCode = incoming;
            oldPosition = position;
            oldLength = length;
        }
    }
    s.outCount = count;
    s.bits = bits;
}

} // namespace unzip
