// One member: its output path, its file, the method dispatch, the output
// buffer with its CRC-32, and the bit reader over the member's data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {

// The path handed to the file system. With an empty destination the member
// path is relative to the current directory; the "." in front keeps a name
// such as "c:x" (possible through Ctrl-V) from naming a drive.
void JoinPaths(const UnzipState& s, const char* relative, char* shown, char* host) {
    if (s.destination[0]) {
        snprintf(shown, kPathRoom, "%s\\%s", s.destination, relative);
        snprintf(host, kPathRoom, "%s\\%s", s.destination, relative);
    } else {
        snprintf(shown, kPathRoom, "%s", relative);
        snprintf(host, kPathRoom, ".\\%s", relative);
    }
}

bool IsDotComponent(const char* component) {
    return strcmp(component, ".") == 0 || strcmp(component, "..") == 0;
}

void DotComponentDropped(const UnzipState& s, const char* component) {
    fprintf(stderr, "warning:  dropped \"%s\" from [%s]: names stay inside the destination\n",
            component, s.memberName);
}

} // namespace

BitReader FillBits(UnzipState& s, BitReader bits) {
    if (LoadEightBytes(s, bits)) return bits;
    // Near a block's end or the member's: byte after byte.
    while (bits.held <= 56) {
        int byte = NextDataByte(s);
        if (byte < 0) break;
        bits.buffer |= uint64_t(byte) << bits.held;
        bits.held += 8;
        s.deliveredBytes++;
    }
    return bits;
}

BitReader RefillBits(UnzipState& s, BitReader bits, int n) {
    bits = FillBits(s, bits);
    if (bits.held >= n) return bits;
    // The data ends inside this value. A reader that refills two bytes at a
    // time finds nothing left now when it already took the last byte (it has
    // taken whole pairs up to the first one not fully used); otherwise it
    // takes the last byte, answers this value and finds nothing next time.
    if (!s.endOfData) {
        if (s.shortRead) {
            s.endOfData = true;
            bits.buffer = 0;
        } else {
            uint64_t total = s.deliveredBytes * 8;
            uint64_t used = total - uint64_t(bits.held);
            uint64_t fetched = std::min(total, (used + 15) / 16 * 16);
            if (fetched >= total)
                s.endOfData = true;
            else
                s.shortRead = true;
        }
    }
    bits.held = n; // zeros above what is left
    return bits;
}

void UpdateCrc32(UnzipState& s, const uint8_t* bytes, size_t n) {
    s.crcRegister = UnzipCrc32(s.crcRegister, bytes, n);
}

void WriteOutBlock(UnzipState& s) {
    if (s.outCount == 0) return;
    UpdateCrc32(s, s.outBuffer, s.outCount);
    if (DosWrite(s.outputFile, s.outBuffer, s.outCount) < s.outCount) {
        fprintf(stderr, "Fatal write error.\n");
        s.writeFailed = true;
    }
    s.outPosition += s.outCount;
    s.outCount = 0;
}

int MapMemberName(UnzipState& s) {
    size_t nameLength = strlen(s.memberName);
    char* directoryPath = static_cast<char*>(AllocBlock(uint32_t(nameLength + 2)));
    if (!directoryPath) {
        fprintf(stderr, "malloc failed in conversion of [%s]\n", s.memberName);
        return 2;
    }
    char component[kNameRoom + 1];
    size_t componentLength = 0;
    size_t directoryLength = 0;
    directoryPath[0] = 0;
    int result = 0;
    bool literal = false;
    char closing = 0;
    auto append = [&](char c) {
        if (componentLength < size_t(kNameRoom)) component[componentLength++] = c;
    };
    auto fail = [&](int code) {
        FreeBlock(directoryPath);
        return code;
    };

    for (const char* p = s.memberName; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool separator = false;
        if (literal) {
            literal = false;
            // The host can only take an escaped slash as a separator too.
            if (c == '/' || c == '\\')
                separator = true;
            else
                append(char(c));
        } else if (closing) {
            if (c == closing) closing = 0;
            continue;
        } else if (c == ';') {
            break;
        } else if (c == '/' || c == '\\') {
            separator = true;
        } else if (c == ':') {
            componentLength = 0;
        } else if (c == '<') {
            closing = '>';
        } else if (c == '[') {
            closing = ']';
        } else if (c == 0x16) {
            literal = true;
        } else if (c == ' ') {
            append('_');
        } else if (c >= 0x21 && c <= 0x7E) {
            append(char(c));
        }
        if (!separator) continue;

        // A directory ends. Empty, "." and ".." components would lead out of
        // the destination (to the root, or upwards): they are left out.
        component[componentLength] = 0;
        if (componentLength == 0) continue;
        componentLength = 0;
        if (IsDotComponent(component)) {
            DotComponentDropped(s, component);
            result = std::max(result, 1);
            continue;
        }
        memcpy(directoryPath + directoryLength, component, strlen(component) + 1);
        directoryLength += strlen(component);
        JoinPaths(s, directoryPath, s.outputPath, s.hostPath);
        DosFileStatus status;
        if (!DosStat(s.hostPath, status)) {
            errno = 0;
            if (DosMakeDir(s.hostPath) != 0) {
                fprintf(stderr, "%s: %s\n", s.outputPath,
                        errno ? strerror(errno) : "cannot create directory");
                fprintf(stderr, "Unable to process [%s]\n", s.memberName);
                return fail(2);
            }
        } else if (!status.isDirectory) {
            fprintf(stderr, "%s:  exists but is not a directory\n", s.outputPath);
            fprintf(stderr, "unable to process [%s]\n", s.memberName);
            return fail(2);
        }
        directoryPath[directoryLength++] = '/';
        directoryPath[directoryLength] = 0;
    }

    component[componentLength] = 0;
    if (IsDotComponent(component)) {
        DotComponentDropped(s, component);
        componentLength = 0;
    }
    if (componentLength == 0) {
        fprintf(stderr, "conversion of [%s] failed\n", s.memberName);
        return fail(2);
    }
    snprintf(s.memberName, sizeof s.memberName, "%s%s", directoryPath, component);
    FreeBlock(directoryPath);
    if (strlen(s.memberName) > size_t(kMappedNameRoom)) {
        fprintf(stderr, "warning:  filename too long--truncating.\n");
        s.memberName[kMappedNameRoom] = 0;
        fprintf(stderr, "[ %s ]\n", s.memberName);
        result = 1;
        // The cut may leave "." or ".." as the last component.
        const char* last = strrchr(s.memberName, '/');
        last = last ? last + 1 : s.memberName;
        if (IsDotComponent(last)) {
            DotComponentDropped(s, last);
            fprintf(stderr, "conversion of [%s] failed\n", s.memberName);
            return 2;
        }
    }
    return result;
}

int CreateOutputFile(UnzipState& s) {
    JoinPaths(s, s.memberName, s.outputPath, s.hostPath);
    unsigned permissions = (s.permissions & 0x80) ? 0666 : 0444;
    s.outputFile = DosCreate(s.hostPath, permissions);
    if (!s.outputFile) {
        fprintf(stderr, "Can't create output: %s\n", s.outputPath);
        return 1;
    }
    return 0;
}

void FinishOutputFile(UnzipState& s) {
    // The file is closed first: a buffered write at the close would move the
    // time again.
    if (s.outputFile) DosClose(s.outputFile);
    s.outputFile = nullptr;
    DosSetFileTime(s.hostPath, s.localHeader.date, s.localHeader.time);
}

int ExtractMember(UnzipState& s) {
    s.bits = BitReader();
    s.endOfData = false;
    s.shortRead = false;
    s.deliveredBytes = 0;
    s.outCount = 0;
    s.outPosition = 0;
    s.crcRegister = 0xFFFFFFFFu;
    s.writeFailed = false;
    memset(s.outBuffer, 0, kOutputSize);
    s.compressedLeft = s.localHeader.compressedSize;
    s.uncompressedSize = s.localHeader.uncompressedSize;
    s.expectedCrc = s.localHeader.crc32;

    int result = MapMemberName(s);
    if (result > 1) return 2;
    if (CreateOutputFile(s) != 0) return UNZIP_WRITE_FAILED;

    switch (s.localHeader.method) {
        case 0:
            CopyStored(s);
            break;
        case 1:
            ExpandShrunk(s);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            ExpandReduced(s, s.localHeader.method - 1);
            break;
        case 6:
            ExpandImploded(s);
            break;
        default:
            fprintf(stderr, "%s:  unknown compression method\n", s.outputPath);
            DosClose(s.outputFile);
            s.outputFile = nullptr;
            return UNZIP_WARNING;
    }

    WriteOutBlock(s);
    if (!s.writeFailed && DosClose(s.outputFile) != 0) {
        // Data the stand-in still held could not be written.
        fprintf(stderr, "Fatal write error.\n");
        s.writeFailed = true;
    } else if (s.writeFailed) {
        DosClose(s.outputFile);
    }
    s.outputFile = nullptr;
    if (s.writeFailed) return UNZIP_WRITE_FAILED;
    FinishOutputFile(s);

    uint32_t crc = ~s.crcRegister;
    if (crc != s.expectedCrc) {
        printf("%-12s: ", s.outputPath);
        printf(" Bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(crc),
               static_cast<unsigned long>(s.expectedCrc));
        fflush(stdout);
        return UNZIP_WARNING;
    }
    return result;
}

} // namespace unzip
