// The bit reader and the output window that the three decompressors share,
// in line so that a decoder's reader and window stay in registers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "unzip/unzip_state.h"

namespace unzip {

static_assert(std::endian::native == std::endian::little, "bytes are loaded eight at a time");

// ---- Bit reader -------------------------------------------------------------

// The reader's fast refill: one load of eight bytes from the block buffer,
// when it and the member still hold that many; false otherwise. The bytes
// above the whole ones taken are the member's next bytes at their own
// places, so taking them again later changes nothing.
inline bool LoadEightBytes(UnzipState& s, BitReader& bits) {
    if (bits.held > 56 || s.unreadCount < 8 || s.compressedLeft < 8) return false;
    uint64_t word;
    memcpy(&word, s.blockBuffer + s.readPointer, 8);
    bits.buffer |= word << bits.held;
    int take = int((63 - bits.held) >> 3);
    bits.held += take * 8;
    s.readPointer += take;
    s.unreadCount -= take;
    s.compressedLeft -= take;
    s.deliveredBytes += unsigned(take);
    return true;
}

// Fills the reader to at least 56 bits, or with what is left of the member.
// No end-of-data rule: a decoder that has fewer bits in hand than its next
// step needs reads through ReadBits.
inline void TopUpBits(UnzipState& s, BitReader& bits) {
    if (!LoadEightBytes(s, bits)) bits = FillBits(s, bits);
}

// The next n bits (1 to 13, or up to 16 for tree walks), first bit in bit 0.
// Bits beyond the end of the data read as 0. The reader is passed by value to
// the refill so that a caller's local copy stays in registers.
inline unsigned ReadBits(UnzipState& s, BitReader& bits, int n) {
    if (bits.held < n && !LoadEightBytes(s, bits)) bits = RefillBits(s, bits, n);
    unsigned value = unsigned(bits.buffer) & ((1u << n) - 1);
    bits.buffer >>= n;
    bits.held -= n;
    return value;
}

// The next n bits without taking them; only for n at most bits.held.
inline unsigned PeekBits(const BitReader& bits, int n) {
    return unsigned(bits.buffer) & ((1u << n) - 1);
}

inline void DropBits(BitReader& bits, int n) {
    bits.buffer >>= n;
    bits.held -= n;
}

// PeekBits and DropBits together; only for n at most bits.held.
inline unsigned TakeBits(BitReader& bits, int n) {
    unsigned value = PeekBits(bits, n);
    DropBits(bits, n);
    return value;
}

// ---- Output window ----------------------------------------------------------

// The output buffer while a decoder runs: the count kept in a local, handed
// back to the state for WriteOutBlock and at the end (CloseWindow). Output
// byte k of the member lies at index k modulo 8192 until 8192 more follow.
struct OutputWindow {
    uint8_t* bytes = nullptr;
    unsigned count = 0; // bytes in the buffer not yet written
    uint64_t base = 0;  // output position of the buffer's start
};

inline OutputWindow OpenWindow(UnzipState& s) {
    return OutputWindow{s.outBuffer, s.outCount, s.outPosition};
}

inline void CloseWindow(UnzipState& s, const OutputWindow& w) { s.outCount = w.count; }

// Bytes of the member produced so far.
inline uint64_t Produced(const OutputWindow& w) { return w.base + w.count; }

// Writes out the full buffer; the window then starts 8192 bytes further on.
[[gnu::noinline]] inline void FlushWindow(UnzipState& s, OutputWindow& w) {
    s.outCount = w.count;
    WriteOutBlock(s);
    w.base = s.outPosition;
    w.count = 0;
}

// PutOutputByte of a decoder that holds the window.
inline void PutByte(UnzipState& s, OutputWindow& w, uint8_t b) {
    w.bytes[w.count++] = b;
    if (w.count == unsigned(kOutputSize)) FlushWindow(s, w);
}

// Copies length bytes inside the buffer from index source to index target,
// with the effect of copying byte after byte in ascending order. Both ranges
// lie inside the buffer.
inline void CopyInsideBuffer(uint8_t* buffer, unsigned target, unsigned source, unsigned length) {
    uint8_t* to = buffer + target;
    const uint8_t* from = buffer + source;
    if (from >= to || from + length <= to) {
        memmove(to, from, length);
    } else if (to - from == 1) {
        memset(to, *from, length);
    } else if (to - from >= 8) {
        while (length >= 8) {
            memcpy(to, from, 8);
            to += 8;
            from += 8;
            length -= 8;
        }
        while (length--)
            *to++ = *from++;
    } else {
        while (length--)
            *to++ = *from++;
    }
}

// A copy that fits inside the buffer with eight bytes to spare behind both
// ranges, eight bytes at a time: the same bytes as an ascending byte copy
// when the source lies at least eight bytes behind the target or anywhere
// ahead of it. The last, partial word keeps the target's bytes beyond the
// copy, which still hold the older window.
inline void CopyWords(uint8_t* buffer, unsigned target, unsigned source, unsigned length) {
    uint8_t* to = buffer + target;
    const uint8_t* from = buffer + source;
    uint64_t word;
    while (length >= 8) {
        memcpy(&word, from, 8);
        memcpy(to, &word, 8);
        to += 8;
        from += 8;
        length -= 8;
    }
    if (length) {
        uint64_t kept;
        memcpy(&word, from, 8);
        memcpy(&kept, to, 8);
        uint64_t mask = (uint64_t(1) << (length * 8)) - 1;
        word = (word & mask) | (kept & ~mask);
        memcpy(to, &word, 8);
    }
}

// Outputs length bytes read from the window at index source (0 to 8191),
// the index wrapping from 8191 to 0, byte after byte, so that a copy whose
// source lies closer behind than its length repeats itself. When neither
// range reaches the buffer's end the copy is made in place at once;
// otherwise every byte goes out through PutByte.
inline void CopyFromWindow(UnzipState& s, OutputWindow& w, unsigned source, unsigned length) {
    constexpr unsigned size = kOutputSize;
    const unsigned count = w.count;
    if (source + length <= size && count + length < size) {
        unsigned gap = count - source; // wraps when the source lies ahead
        if (gap >= 8 && source + length + 8 <= size && count + length + 8 <= size)
            CopyWords(w.bytes, count, source, length);
        else
            CopyInsideBuffer(w.bytes, count, source, length);
        w.count = count + length;
        return;
    }
    while (length--) {
        PutByte(s, w, w.bytes[source]);
        source = (source + 1) & (size - 1);
    }
}

// Outputs length bytes from outside the window.
inline void PutBytes(UnzipState& s, OutputWindow& w, const uint8_t* bytes, unsigned length) {
    if (w.count + length < unsigned(kOutputSize)) {
        memcpy(w.bytes + w.count, bytes, length);
        w.count += length;
        return;
    }
    for (unsigned i = 0; i < length; ++i)
        PutByte(s, w, bytes[i]);
}

} // namespace unzip
