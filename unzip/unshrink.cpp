// Method 1: dynamic LZW with codes of 9 to 13 bits, grown and pruned by the
// compressor's own control codes.
#include <algorithm>
#include <bit>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {
constexpr uint16_t kFree = 0xFFFF;
constexpr unsigned kTableEnd = 8192; // next free code when the table is full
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

// After a partial clear: the entries from 257 below end are free exactly
// when the clear found no child of theirs (every one of them was in use
// before it); the marks from end up stay as they were. Eight marks (bytes of
// 0 or 1) become eight bits with one multiply.
void MarkPrunedEntries(UnzipState& s, unsigned end) {
    uint64_t* bits = s.shrinkStrings.freeBits;
    const uint8_t* hasChild = s.shrink.hasChild;
    for (unsigned w = 4; w * 64 < end; ++w) {
        uint64_t word = 0;
        for (unsigned g = 0; g < 8; ++g) {
            uint64_t marks;
            memcpy(&marks, hasChild + w * 64 + g * 8, 8);
            uint64_t childless = ~marks & 0x0101010101010101u;
            word |= ((childless * 0x0102040810204080u) >> 56) << (g * 8);
        }
        unsigned above = end - w * 64;
        uint64_t mask = above >= 64 ? ~uint64_t(0) : (uint64_t(1) << above) - 1;
        if (w == 4) mask &= ~uint64_t(1); // entry 256 is never free to define
        bits[w] = (bits[w] & ~mask) | (word & mask);
    }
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

namespace {

// The decoder's registers for one member.
struct Unshrinker {
    uint16_t* prefix = nullptr;
    uint8_t* suffix = nullptr;
    int codeSize = 9;
    unsigned nextFree = 257;
    unsigned oldCode = 0;
    uint8_t firstByte = 0;    // first byte of the string decoded last
    uint64_t oldPosition = 0; // where that string came out
    unsigned oldLength = 0;   // and its length
    // Each entry's string also lies in the output where it last came out
    // (position and length kept per entry); while that is inside the window
    // the string is copied from there instead of walking its prefix chain.
    // The copy is the same string while every entry on the chain is in use
    // and unchanged: an entry is stable when its prefix was a byte or a
    // stable entry in use when it was defined, and entries in use can only
    // lose a prefix when pruning does not count them as children (entries at
    // or above the next free code); data that does that is decoded by the
    // chains alone from then on.
    bool copies = true;
};

void ResetShrinkTables(UnzipState& s) {
    uint16_t* prefix = s.codeTable;
    uint8_t* suffix = s.shrink.suffix;
    for (unsigned c = 0; c < 256; ++c) {
        prefix[c] = 0;
        suffix[c] = uint8_t(c);
    }
    for (unsigned c = 256; c < unsigned(kCodeEntries); ++c) {
        prefix[c] = kFree;
        suffix[c] = 0;
    }
    MarkFreeEntries(s);
}

inline bool StableString(const UnzipState& s, const Unshrinker& u, unsigned code) {
    return code < 256 || (u.prefix[code] != kFree && s.shrinkStrings.stable[code]);
}

// The next code that is not a control code, the control codes before it
// carried out. False when the data ends or breaks the format.
bool ReadDataCode(UnzipState& s, BitReader& bits, Unshrinker& u, unsigned& code) {
    code = ReadBits(s, bits, u.codeSize);
    if (s.endOfData) return false;
    while (code == 256) {
        unsigned subCode = ReadBits(s, bits, u.codeSize);
        if (subCode == 1) {
            // Codes wider than 13 bits do not exist: damaged data.
            if (u.codeSize == 13) return false;
            ++u.codeSize;
        } else if (subCode == 2) {
            unsigned end = u.nextFree;
            PruneLeafCodes(s, u.nextFree);
            MarkPrunedEntries(s, end);
            for (unsigned c = end; u.copies && c < kTableEnd; ++c)
                if (u.prefix[c] != kFree) u.copies = false;
        }
        code = ReadBits(s, bits, u.codeSize);
        if (s.endOfData) return false;
    }
    return true;
}

// Where the string of code can be copied from in the window: the entry's
// last place, or for the entry about to be defined the previous string,
// which it repeats with its first byte behind. Length 0: it cannot.
unsigned FindStringCopy(const UnzipState& s, const Unshrinker& u, unsigned code, bool free,
                        uint64_t position, uint64_t& from) {
    if (!u.copies || code < 257) return 0;
    unsigned length = 0;
    if (!free) {
        if (s.shrinkStrings.stable[code]) {
            from = s.shrinkStrings.position[code];
            length = s.shrinkStrings.length[code];
        }
    } else if (StableString(s, u, u.oldCode)) {
        from = u.oldPosition;
        length = u.oldLength + 1;
    }
    return position - from > uint64_t(kOutputSize) ? 0 : length;
}

// Outputs the string of code by walking its prefix chain onto the stack,
// last byte first; a free entry is the one about to be defined: the previous
// string and its first byte. Answers the string's length, or 0 for a string
// longer than the stack (only damaged data makes one).
unsigned WalkString(UnzipState& s, Unshrinker& u, OutputWindow& w, unsigned code) {
    uint8_t* stack = s.shrink.stack;
    unsigned sp = kStackSize;
    while (code >= 257 && sp > 0) {
        if (u.prefix[code] == kFree) {
            stack[--sp] = u.firstByte;
            code = u.oldCode;
        } else {
            stack[--sp] = u.suffix[code];
            code = u.prefix[code];
        }
    }
    if (sp == 0) return 0;
    u.firstByte = u.suffix[code];
    stack[--sp] = u.firstByte;
    unsigned length = kStackSize - sp;
    PutBytes(s, w, stack + sp, length);
    return length;
}

// Gives the next free entry the old code's string and the first byte of the
// string just decoded.
void DefineEntry(UnzipState& s, Unshrinker& u) {
    unsigned entry = u.nextFree;
    if (entry >= kTableEnd) return;
    ShrinkStrings& strings = s.shrinkStrings;
    strings.stable[entry] = StableString(s, u, u.oldCode);
    u.prefix[entry] = uint16_t(u.oldCode);
    u.suffix[entry] = u.firstByte;
    strings.position[entry] = u.oldPosition;
    strings.length[entry] = uint16_t(std::min(u.oldLength + 1, 0xFFFFu));
    strings.freeBits[entry / 64] &= ~(uint64_t(1) << (entry % 64));
    u.nextFree = NextFreeAbove(strings.freeBits, entry);
}

} // namespace

void ExpandShrunk(UnzipState& s) {
    ResetShrinkTables(s);
    Unshrinker u;
    u.prefix = s.codeTable;
    u.suffix = s.shrink.suffix;
    u.copies = s.shrinkStringCopies;
    BitReader bits = s.bits;
    OutputWindow w = OpenWindow(s);

    unsigned code = ReadBits(s, bits, u.codeSize);
    if (!s.endOfData) {
        u.firstByte = uint8_t(code);
        PutByte(s, w, u.firstByte);
        u.oldCode = code;
        u.oldLength = 1;
        if (code >= 256) u.copies = false;
        while (ReadDataCode(s, bits, u, code)) {
            const unsigned incoming = code;
            const uint64_t position = Produced(w); // where this string goes
            const bool free = code >= 257 && u.prefix[code] == kFree;
            if (free && code != u.nextFree) u.copies = false;

            uint64_t from = 0;
            unsigned length = FindStringCopy(s, u, code, free, position, from);
            if (code < 256) {
                u.firstByte = uint8_t(code);
                length = 1;
                PutByte(s, w, u.firstByte);
            } else if (length > 0) {
                unsigned source = unsigned(from) & (kOutputSize - 1);
                u.firstByte = w.bytes[source];
                CopyFromWindow(s, w, source, length);
            } else {
                length = WalkString(s, u, w, code);
                if (length == 0) break;
            }
            if (incoming >= 257 && !free) s.shrinkStrings.position[incoming] = position;
            DefineEntry(s, u);
            u.oldCode = incoming;
            u.oldPosition = position;
            u.oldLength = length;
        }
    }
    CloseWindow(s, w);
    s.bits = bits;
}

} // namespace unzip
