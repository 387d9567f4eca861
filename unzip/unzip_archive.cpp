// The archive side of the engine: the call, the block reader, the end record
// and the walk through the central directory.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "unzip/unzip_state.h"

namespace unzip {

const char* const kReportLine =
    "        Please report this to the makers of the archive or of this program.\n";

void Say(const UnzipState& s, UnzipMessageKind kind, const char* format, ...) {
    char text[4 * kPathRoom];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (s.options.message) {
        s.options.message(s.options.messageContext, kind, text);
    } else if (kind == UNZIP_MESSAGE_CRC) {
        fputs(text, stdout);
        fflush(stdout);
    } else {
        fputs(text, stderr);
    }
}

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}
uint64_t Quad(const uint8_t* p) { return Long(p) | uint64_t(Long(p + 4)) << 32; }

bool IsSignature(const uint8_t* p, uint8_t third, uint8_t fourth) {
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

// The archive file under the block reader. Reads go to the stand-in in large
// pieces so that the 512-byte blocks and the seeks between headers cost no
// call each; what the block reader sees is unchanged.
struct FileSource {
    DosFile* file = nullptr;
    uint64_t position = 0;
    uint64_t cacheStart = 0;
    uint32_t cacheLength = 0;
    bool filePositionKnown = false; // the file stands at cacheStart + cacheLength
    uint8_t cache[kReadAhead];
};

size_t FileSourceRead(void* context, void* buffer, size_t count) {
    FileSource& f = *static_cast<FileSource*>(context);
    uint8_t* to = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (f.position >= f.cacheStart && f.position - f.cacheStart < f.cacheLength) {
            size_t at = f.position - f.cacheStart;
            size_t n = std::min<size_t>(count - done, f.cacheLength - at);
            memcpy(to + done, f.cache + at, n);
            done += n;
            f.position += n;
            continue;
        }
        // A large read that goes on where the file stands skips the cache.
        if (count - done >= kReadAhead && f.filePositionKnown &&
            f.position == f.cacheStart + f.cacheLength) {
            size_t got = DosRead(f.file, to + done, count - done);
            done += got;
            f.position += uint32_t(got);
            f.cacheStart = f.position;
            f.cacheLength = 0;
            if (got == 0) break;
            continue;
        }
        // Reading backwards (the end-record search) keeps the cache ending
        // where the previous one began.
        uint64_t start = f.position;
        if (f.cacheLength > 0 && f.position < f.cacheStart &&
            f.cacheStart - f.position < uint64_t(kReadAhead))
            start = f.cacheStart > uint64_t(kReadAhead) ? f.cacheStart - kReadAhead : 0;
        // Reading on from the last piece needs no seek.
        bool inPlace = f.filePositionKnown && start == f.cacheStart + f.cacheLength;
        f.cacheLength = 0;
        f.filePositionKnown = false;
        if (!inPlace && DosSeek(f.file, long(start), DOS_SEEK_SET) != 0) break;
        size_t got = DosRead(f.file, f.cache, kReadAhead);
        f.cacheStart = start;
        f.cacheLength = uint32_t(got);
        f.filePositionKnown = true;
        if (f.position - start >= got) break;
    }
    return done;
}

long FileSourceSeek(void* context, uint32_t offset) {
    static_cast<FileSource*>(context)->position = offset;
    return long(offset);
}

long long FileSourceSeek64(void* context, uint64_t offset) {
    static_cast<FileSource*>(context)->position = offset;
    return (long long)offset;
}

// Moves the source to offset; the new position or -1.
long long SourceSeek(UnzipState& s, uint64_t offset) {
    if (s.source.seek64) return s.source.seek64(s.source.context, offset);
    if (offset > 0xFFFFFFFFu) return -1;
    return s.source.seek(s.source.context, uint32_t(offset));
}

size_t SourceRead(UnzipState& s, uint8_t* buffer, size_t count) {
    return s.source.read(s.source.context, buffer, count);
}

void EndRecordMissing(UnzipState& s) {
    Say(s, UNZIP_MESSAGE_ERROR,
        "\nFile:  %s\n\n     End-of-central-directory signature not found.  Either this file is "
        "not\n     a zipfile, or it constitutes one disk of a multi-part archive.  In the\n     "
        "latter case the central directory and zipfile comment will be found on\n     the "
        "last disk(s) of this archive.\n",
        s.archiveName);
}

void Raise(UnzipState& s, int level) { s.errorLevel = std::max(s.errorLevel, level); }

int AllocateBuffers(UnzipState& s) {
    s.blockBuffer = static_cast<uint8_t*>(AllocBlock(kBlockSize + kSpillBytes));
    s.outBuffer = s.blockBuffer ? static_cast<uint8_t*>(AllocBlock(kOutputSize)) : nullptr;
    if (!s.blockBuffer || !s.outBuffer) {
        Say(s, UNZIP_MESSAGE_ERROR, "error:  can't allocate unzip buffers\n");
        return UNZIP_NO_MEMORY;
    }
    s.codeTable = static_cast<uint16_t*>(AllocBlock(kCodeEntries * sizeof(uint16_t)));
    if (!s.codeTable) return UNZIP_NO_MEMORY;
    return 0;
}

void FreeBuffers(UnzipState& s) {
    if (s.codeTable) FreeBlock(s.codeTable);
    if (s.outBuffer) FreeBlock(s.outBuffer);
    if (s.blockBuffer) FreeBlock(s.blockBuffer);
    s.codeTable = nullptr;
    s.outBuffer = nullptr;
    s.blockBuffer = nullptr;
}

int ProcessArchive(UnzipState& s) {
    if (LocateEndRecord(s) != 0) {
        if (!s.options.recover) return UNZIP_NO_END_RECORD;
        Say(s, UNZIP_MESSAGE_ERROR,
            "warning:  no end record; recovering the members found from the start of the "
            "file\n");
        return std::max<int>(RecoverMembers(s), UNZIP_WARNING);
    }
    if (ReadEndRecord(s) == UNZIP_EARLY_END) return UNZIP_EARLY_END;
    int result = 0;
    if (s.endRecord.thisDisk == 0) {
    } else if (s.endRecord.thisDisk == 1 && s.endRecord.centralDisk == 1) {
        Say(s, UNZIP_MESSAGE_ERROR,
            "\n     Warning:  zipfile claims to be disk 2 of a two-part archive;\n     attempting "
            "to process anyway.  If no further errors occur, this\n     archive was probably "
            "made by PAK 2.51 or an earlier version, which\n     wrote wrong disk numbers into "
            "single-disk archives; its members\n     are extracted as usual.\n\n");
        result = UNZIP_WARNING;
    } else {
        Say(s, UNZIP_MESSAGE_ERROR,
            "\nerror:  zipfile is part of multi-disk archive (sorry, no can do).\n");
        Say(s, UNZIP_MESSAGE_ERROR, "%s", kReportLine);
        return UNZIP_MULTI_DISK;
    }
    return std::max(ExtractAllMembers(s), result);
}

bool CopyNames(UnzipState& s, const char* archiveName, const char* destination) {
    if (strlen(destination) > size_t(kDestinationRoom)) {
        Say(s, UNZIP_MESSAGE_ERROR, "error:  destination name too long [ %s ]\n", destination);
        return false;
    }
    strcpy(s.destination, destination);
    snprintf(s.archiveName, sizeof s.archiveName, "%s", archiveName);
    return true;
}

int RunArchive(UnzipState& s) {
    int result = ProcessArchive(s);
    DosTreeClose(s.tree);
    s.tree = nullptr;
    if (s.options.summary) *s.options.summary = s.summary;
    return result;
}

} // namespace

bool ReadNextBlock(UnzipState& s) {
    size_t got = SourceRead(s, s.blockBuffer, kBlockSize);
    if (got == 0) return false;
    s.blockPosition += kBlockSize;
    s.readPointer = 0;
    s.unreadCount = int(got);
    return true;
}

size_t ReadArchiveBytes(UnzipState& s, uint8_t* destination, size_t n) {
    size_t copied = 0;
    while (copied < n) {
        if (s.unreadCount <= 0 && !ReadNextBlock(s)) break;
        size_t take = std::min(n - copied, size_t(s.unreadCount));
        memcpy(destination + copied, s.blockBuffer + s.readPointer, take);
        copied += take;
        s.readPointer += int(take);
        s.unreadCount -= int(take);
    }
    return copied;
}

bool SeekArchive(UnzipState& s, uint64_t offset) {
    uint32_t within = uint32_t(offset % kBlockSize);
    uint64_t block = offset - within;
    if (block != s.blockPosition) {
        long long position = SourceSeek(s, block);
        if (position < 0) return false;
        s.blockPosition = uint64_t(position);
        size_t got = SourceRead(s, s.blockBuffer, kBlockSize);
        if (got == 0) {
            // The buffer no longer holds the block at the block position: a
            // later seek into this block must not take the old bytes for it.
            s.readPointer = 0;
            s.unreadCount = 0;
            return false;
        }
        s.readPointer = int(within);
        s.unreadCount = int(got) - int(within);
    } else {
        s.unreadCount = s.unreadCount + s.readPointer - int(within);
        s.readPointer = int(within);
    }
    return true;
}

int LocateEndRecord(UnzipState& s) {
    uint8_t* buffer = s.blockBuffer;
    uint64_t length = s.archiveLength;
    auto found = [&](int p, int bytesInBuffer) {
        s.endRecordOffset = uint64_t(s.blockPosition) + unsigned(p);
        s.readPointer = p;
        s.unreadCount = bytesInBuffer - p;
        return 0;
    };
    if (length <= uint64_t(kBlockSize)) {
        SourceSeek(s, 0);
        s.blockPosition = 0;
        size_t got = SourceRead(s, buffer, length);
        if (got < length) {
            EndRecordMissing(s);
            return 1;
        }
        for (int p = int(length) - 22; p >= 0; --p)
            if (IsSignature(buffer + p, 5, 6)) return found(p, int(length));
        s.readPointer = 0;
        s.unreadCount = int(length);
        EndRecordMissing(s);
        return 1;
    }
    uint32_t tail = uint32_t(length % kBlockSize);
    if (tail >= 19) {
        long long position = SourceSeek(s, length - tail);
        s.blockPosition = uint64_t(position);
        if (position < 0 || SourceRead(s, buffer, tail) < tail) {
            EndRecordMissing(s);
            return 1;
        }
        for (int p = int(tail) - 22; p >= 0; --p)
            if (IsSignature(buffer + p, 5, 6)) return found(p, int(tail));
        memcpy(buffer + kBlockSize, buffer, kSpillBytes);
    } else {
        s.blockPosition = length - tail;
        memset(buffer + kBlockSize, 0, kSpillBytes);
    }
    uint32_t blocks = uint32_t((std::min<uint64_t>(length, 65557) - tail + 511) / kBlockSize);
    for (uint32_t b = 0; b < blocks; ++b) {
        s.blockPosition -= kBlockSize;
        if (SourceSeek(s, s.blockPosition) < 0 ||
            SourceRead(s, buffer, kBlockSize) < size_t(kBlockSize)) {
            EndRecordMissing(s);
            return 1;
        }
        for (int p = kBlockSize - 1; p >= 0; --p)
            if (IsSignature(buffer + p, 5, 6)) return found(p, kBlockSize);
        memcpy(buffer + kBlockSize, buffer, kSpillBytes);
    }
    s.readPointer = 0;
    s.unreadCount = 0;
    EndRecordMissing(s);
    return 1;
}

namespace {

// The Zip64 end record, through its locator just in front of the end record.
// False when there is none; the classic record's values then stand.
bool ReadZip64EndRecord(UnzipState& s) {
    if (s.endRecordOffset < 20) return false;
    uint8_t locator[20] = {};
    if (!SeekArchive(s, s.endRecordOffset - 20) ||
        ReadArchiveBytes(s, locator, sizeof locator) < sizeof locator ||
        !IsSignature(locator, 6, 7))
        return false;
    uint64_t offset = Quad(locator + 8);
    uint8_t record[56] = {};
    if (!SeekArchive(s, offset) || ReadArchiveBytes(s, record, sizeof record) < sizeof record ||
        !IsSignature(record, 6, 6))
        return false;
    s.totalEntries = Quad(record + 32);
    s.centralOffset = Quad(record + 48);
    s.zip64 = true;
    return true;
}

} // namespace

int ReadEndRecord(UnzipState& s) {
    uint8_t record[22] = {};
    if (ReadArchiveBytes(s, record, sizeof record) == 0) return UNZIP_EARLY_END;
    EndRecord& e = s.endRecord;
    e.thisDisk = Word(record + 4);
    e.centralDisk = Word(record + 6);
    e.entriesHere = Word(record + 8);
    e.totalEntries = Word(record + 10);
    e.centralSize = Long(record + 12);
    e.centralOffset = Long(record + 16);
    e.commentLength = Word(record + 20);
    s.totalEntries = e.totalEntries;
    s.centralOffset = e.centralOffset;
    // Counts or offsets too large for this record are in the Zip64 one.
    if (e.totalEntries == 0xFFFF || e.entriesHere == 0xFFFF || e.centralOffset == 0xFFFFFFFFu ||
        e.centralSize == 0xFFFFFFFFu) {
        if (ReadZip64EndRecord(s) && e.thisDisk == 0xFFFF) e.thisDisk = e.centralDisk = 0;
    }
    if (!SeekArchive(s, s.centralOffset)) return UNZIP_EARLY_END;
    return 0;
}

int ReadCentralEntry(UnzipState& s) {
    uint8_t b[42] = {}; // bytes 4 to 45 of the entry
    if (ReadArchiveBytes(s, b, sizeof b) == 0) return UNZIP_EARLY_END;
    CentralEntry& c = s.centralEntry;
    c.versionMadeBy = b[0];
    c.hostSystem = b[1];
    c.versionNeeded = Word(b + 2);
    c.flags = Word(b + 4);
    c.method = Word(b + 6);
    c.time = Word(b + 8);
    c.date = Word(b + 10);
    c.crc32 = Long(b + 12);
    c.compressedSize = Long(b + 16);
    c.uncompressedSize = Long(b + 20);
    c.nameLength = Word(b + 24);
    c.extraLength = Word(b + 26);
    c.commentLength = Word(b + 28);
    c.diskStart = Word(b + 30);
    c.internalAttributes = Word(b + 32);
    c.externalAttributes = Long(b + 34);
    c.localHeaderOffset = Long(b + 38);
    s.hostSystem = std::min<uint16_t>(c.hostSystem, ZIP_HOST_NTFS);
    s.lowerCase = s.hostSystem == ZIP_HOST_DOS || s.hostSystem == ZIP_HOST_VMS ||
                  s.hostSystem == ZIP_HOST_VM_CMS || s.hostSystem == ZIP_HOST_CPM;
    return 0;
}

int ReadLocalHeader(UnzipState& s) {
    uint8_t b[26] = {}; // bytes 4 to 29 of the header
    if (ReadArchiveBytes(s, b, sizeof b) == 0) return UNZIP_EARLY_END;
    LocalHeader& h = s.localHeader;
    h.versionNeeded = Word(b);
    h.flags = Word(b + 2);
    h.method = Word(b + 4);
    h.time = Word(b + 6);
    h.date = Word(b + 8);
    h.crc32 = Long(b + 10);
    h.compressedSize = Long(b + 14);
    h.uncompressedSize = Long(b + 18);
    h.nameLength = Word(b + 22);
    h.extraLength = Word(b + 24);
    return 0;
}

void LowerCaseName(char* name) {
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p + 0x20);
}

int ReadNameField(UnzipState& s, unsigned length) {
    s.memberName[0] = 0;
    if (length == 0) return 0;
    int result = 0;
    unsigned skip = 0;
    if (length > unsigned(kNameRoom)) {
        Say(s, UNZIP_MESSAGE_ERROR, "warning:  filename too long--truncating.\n");
        result = UNZIP_WARNING;
        skip = length - kNameRoom;
        length = kNameRoom;
    }
    size_t got = ReadArchiveBytes(s, reinterpret_cast<uint8_t*>(s.memberName), length);
    if (got == 0) return UNZIP_EARLY_END;
    s.memberName[got] = 0;
    if (s.lowerCase) LowerCaseName(s.memberName);
    if (skip) {
        Say(s, UNZIP_MESSAGE_ERROR, "[ %s ]\n", s.memberName);
        if (SkipField(s, skip) != 0) return UNZIP_EARLY_END;
    }
    return result;
}

int SkipField(UnzipState& s, unsigned length) {
    if (length == 0) return 0;
    uint64_t target = s.blockPosition + unsigned(s.readPointer) + length;
    if (!SeekArchive(s, target)) return UNZIP_EARLY_END;
    return 0;
}

namespace {

// The extra field of a header whose sizes or offset are saturated: the Zip64
// field's values replace them, in the format's order. 0 or 51, as SkipField.
int ReadZip64Extra(UnzipState& s, unsigned length, uint64_t* uncompressed, uint64_t* compressed,
                   uint64_t* offset) {
    while (length >= 4) {
        uint8_t head[4] = {};
        if (ReadArchiveBytes(s, head, 4) < 4) return UNZIP_EARLY_END;
        length -= 4;
        unsigned size = std::min<unsigned>(Word(head + 2), length);
        if (Word(head) != ZIP_EXTRA_ZIP64) {
            if (SkipField(s, size) != 0) return UNZIP_EARLY_END;
            length -= size;
            continue;
        }
        uint8_t values[24] = {};
        unsigned take = std::min<unsigned>(size, sizeof values);
        if (ReadArchiveBytes(s, values, take) < take) return UNZIP_EARLY_END;
        unsigned at = 0;
        for (uint64_t* field : {uncompressed, compressed, offset}) {
            if (!field || *field != 0xFFFFFFFFu) continue;
            if (at + 8 > take) break;
            *field = Quad(values + at);
            at += 8;
        }
        if (SkipField(s, size - take) != 0) return UNZIP_EARLY_END;
        length -= size;
    }
    return SkipField(s, length);
}

enum FieldKind { kNameField, kExtraField, kCommentField };

// Raises the error level by a header field's result; a failure (above 1) gets
// its line and answers false.
bool FieldChecked(UnzipState& s, int r, FieldKind kind, const char* name, const char* where) {
    Raise(s, r);
    if (r <= 1) return true;
    if (kind == kNameField)
        Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad filename length (%s)\n", name, where);
    else if (kind == kExtraField)
        Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad extra field length (%s)\n", name, where);
    else
        Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad file comment length\n", name);
    return false;
}

bool Selected(const UnzipState& s, const char* name) {
    const UnzipOptions& o = s.options;
    bool in = o.includeCount == 0;
    for (int i = 0; i < o.includeCount && !in; ++i)
        in = UnzipPatternMatch(o.include[i], name);
    for (int i = 0; i < o.excludeCount && in; ++i)
        in = !UnzipPatternMatch(o.exclude[i], name);
    return in;
}

uint16_t PermissionWord(unsigned host, uint32_t attributes) {
    switch (host) {
        case ZIP_HOST_DOS: {
            unsigned w = (attributes & 1) ? 0 : 2;
            return uint16_t(0x124 | w << 6 | w << 3 | w);
        }
        case ZIP_HOST_UNIX:
            return uint16_t(attributes >> 16);
        case ZIP_HOST_MAC:
            return uint16_t(attributes & 1);
        default:
            return 0x1B6;
    }
}

// UNZIP_MODE_LIST: the member as its header describes it, with the path it
// would be written as.
void ListMember(UnzipState& s, const char* storedName, bool lowerCase, uint16_t method,
                uint16_t flags, uint8_t host, uint64_t compressed, uint64_t uncompressed,
                uint16_t date, uint16_t time, uint32_t crc, uint32_t attributes) {
    UnzipListEntry entry;
    entry.storedName = storedName;
    entry.method = method;
    entry.flags = flags;
    entry.hostSystem = host;
    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.dosDate = date;
    entry.dosTime = time;
    entry.crc32 = crc;
    entry.externalAttributes = attributes;
    char lowered[kNameRoom + 1];
    snprintf(lowered, sizeof lowered, "%s", storedName);
    if (lowerCase) LowerCaseName(lowered);
    char mapped[kNameRoom + 1] = {};
    if (!(flags & ZIP_FLAG_ENCRYPTED) && MapMemberNameQuietly(lowered, host, flags, mapped))
        entry.mappedName = mapped;
    if (s.options.list) s.options.list(s.options.listContext, entry);
    s.summary.members++;
    s.summary.bytes += uncompressed;
}

// The directory pass: up to 64 members from the central directory into the
// slots. Answers the number of slots filled; remaining counts down.
int CollectMembers(UnzipState& s, uint64_t& remaining) {
    int filled = 0;
    while (remaining != 0 && filled < kMaxSlots) {
        --remaining;
        uint8_t signature[4] = {};
        if (ReadArchiveBytes(s, signature, 4) == 0) {
            Raise(s, UNZIP_EARLY_END);
            remaining = 0;
            break;
        }
        if (!IsSignature(signature, 1, 2)) {
            Say(s, UNZIP_MESSAGE_ERROR,
                "\nerror:  expected central file header signature not found (file #%u).\n",
                unsigned(filled));
            Say(s, UNZIP_MESSAGE_ERROR, "%s", kReportLine);
            Raise(s, UNZIP_BAD_HEADER);
            remaining = 0;
            break;
        }
        if (ReadCentralEntry(s) == UNZIP_EARLY_END) {
            Raise(s, UNZIP_EARLY_END);
            remaining = 0;
            break;
        }
        CentralEntry& c = s.centralEntry;
        // A listing shows the name as stored, and patterns match it as
        // stored; only its written form is lower-cased.
        bool lowerCase = s.lowerCase;
        bool asStored = s.options.mode == UNZIP_MODE_LIST || s.options.includeCount > 0 ||
                        s.options.excludeCount > 0;
        if (asStored) s.lowerCase = 0;
        if (!FieldChecked(s, ReadNameField(s, c.nameLength), kNameField, s.memberName, "central")) {
            remaining = 0;
            break;
        }
        bool saturated = c.compressedSize == 0xFFFFFFFFu || c.uncompressedSize == 0xFFFFFFFFu ||
                         c.localHeaderOffset == 0xFFFFFFFFu;
        int r = saturated ? ReadZip64Extra(s, c.extraLength, &c.uncompressedSize, &c.compressedSize,
                                           &c.localHeaderOffset)
                          : SkipField(s, c.extraLength);
        if (!FieldChecked(s, r, kExtraField, s.memberName, "central") ||
            !FieldChecked(s, SkipField(s, c.commentLength), kCommentField, s.memberName, "")) {
            remaining = 0;
            break;
        }
        s.lowerCase = lowerCase;
        if (!Selected(s, s.memberName)) continue;
        if (s.options.mode == UNZIP_MODE_LIST) {
            ListMember(s, s.memberName, lowerCase, c.method, c.flags, c.hostSystem,
                       c.compressedSize, c.uncompressedSize, c.date, c.time, c.crc32,
                       c.externalAttributes);
            continue;
        }
        if (asStored && lowerCase) LowerCaseName(s.memberName);
        if (c.flags & ZIP_FLAG_ENCRYPTED) {
            Say(s, UNZIP_MESSAGE_ERROR, "%s:  encrypted (can't do yet)--skipping.\n", s.memberName);
            s.summary.skipped++;
            // A larger result met before stays.
            Raise(s, UNZIP_WARNING);
            continue;
        }
        MemberSlot& slot = s.slots[filled++];
        slot.permissions = PermissionWord(s.hostSystem, c.externalAttributes);
        slot.localHeaderOffset = c.localHeaderOffset;
        slot.lowerCase = s.lowerCase;
        strcpy(slot.name, s.memberName);
        slot.crc32 = c.crc32;
        slot.compressedSize = c.compressedSize;
        slot.uncompressedSize = c.uncompressedSize;
        slot.hostSystem = s.hostSystem;
        slot.flags = c.flags;
    }
    return filled;
}

// A member whose header and data [start, end) overlap those of a member
// already extracted, or run into the central directory, is refused.
bool SpanRefused(UnzipState& s, const char* name, uint64_t start, uint64_t end) {
    if (start < s.centralOffset && end > s.centralOffset) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  member data runs into the central directory--skipping.\n",
            name);
        return true;
    }
    auto next = s.claimed.upper_bound(start);
    bool overlaps = next != s.claimed.end() && next->first < end;
    if (next != s.claimed.begin() && std::prev(next)->second > start) overlaps = true;
    if (overlaps) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  member data overlaps an earlier member's--skipping.\n",
            name);
        return true;
    }
    s.claimed[start] = end;
    return false;
}

void MemberDone(UnzipState& s) {
    s.summary.members++;
    if (s.options.progress)
        s.options.progress(s.options.progressContext, s.summary.members, s.summary.bytes);
}

// Reads a local header's name and extra field behind its signature and fixed
// part; false (with the level raised) when the member must be skipped.
bool ReadLocalFields(UnzipState& s, const char* name) {
    LocalHeader& h = s.localHeader;
    // The name is kept as stored for messages; the member lower-cases it.
    uint16_t lowerCase = s.lowerCase;
    s.lowerCase = 0;
    int named = ReadNameField(s, h.nameLength);
    s.lowerCase = lowerCase;
    if (!FieldChecked(s, named, kNameField, name, "local")) return false;
    bool saturated = h.compressedSize == 0xFFFFFFFFu || h.uncompressedSize == 0xFFFFFFFFu;
    int r = saturated
                ? ReadZip64Extra(s, h.extraLength, &h.uncompressedSize, &h.compressedSize, nullptr)
                : SkipField(s, h.extraLength);
    return FieldChecked(s, r, kExtraField, name, "local");
}

// The extraction pass over the filled slots.
void ExtractCollected(UnzipState& s, int filled) {
    for (int i = 0; i < filled; ++i) {
        MemberSlot& slot = s.slots[i];
        if (!SeekArchive(s, slot.localHeaderOffset)) {
            Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad zipfile offset (%s)\n", slot.name, "lseek");
            Raise(s, UNZIP_BAD_HEADER);
            continue;
        }
        s.lowerCase = slot.lowerCase;
        s.permissions = slot.permissions;
        s.memberHost = slot.hostSystem;
        uint8_t signature[4] = {};
        size_t got = ReadArchiveBytes(s, signature, 4);
        if (got == 0 || !IsSignature(signature, 3, 4)) {
            Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad zipfile offset (%s)\n", slot.name,
                got == 0 ? "EOF" : "can't find local header sig");
            Raise(s, UNZIP_BAD_HEADER);
            continue;
        }
        if (ReadLocalHeader(s) == UNZIP_EARLY_END) {
            Say(s, UNZIP_MESSAGE_ERROR, "\n%s:  bad local header\n", slot.name);
            Raise(s, UNZIP_EARLY_END);
            continue;
        }
        if (!ReadLocalFields(s, slot.name)) continue;
        // Sizes and CRC written behind the data are zeros here; the
        // central entry has them, as it has sizes too large for the header.
        LocalHeader& h = s.localHeader;
        if ((h.flags & ZIP_FLAG_DESCRIPTOR) || h.compressedSize == 0xFFFFFFFFu ||
            h.uncompressedSize == 0xFFFFFFFFu) {
            if (h.flags & ZIP_FLAG_DESCRIPTOR) h.crc32 = slot.crc32;
            h.compressedSize = slot.compressedSize;
            h.uncompressedSize = slot.uncompressedSize;
        }
        s.memberFlags = uint16_t(h.flags | (slot.flags & ZIP_FLAG_UTF8));
        uint64_t dataStart = uint64_t(s.blockPosition) + unsigned(s.readPointer);
        if (SpanRefused(s, slot.name, slot.localHeaderOffset, dataStart + h.compressedSize)) {
            Raise(s, UNZIP_WARNING);
            continue;
        }
        Raise(s, ExtractMember(s));
        MemberDone(s);
    }
}

// Moves the reader to the next local header signature at or after offset;
// false at the end of the file or at the central directory.
bool FindLocalHeader(UnzipState& s, uint64_t offset) {
    if (!SeekArchive(s, offset)) return false;
    uint8_t window[4] = {};
    size_t have = ReadArchiveBytes(s, window, 4);
    uint64_t at = offset;
    while (have == 4) {
        if (IsSignature(window, 3, 4)) return SeekArchive(s, at);
        if (IsSignature(window, 1, 2) || IsSignature(window, 5, 6)) return false;
        memmove(window, window + 1, 3);
        if (ReadArchiveBytes(s, window + 3, 1) == 0) return false;
        ++at;
    }
    return false;
}

} // namespace

int RecoverMembers(UnzipState& s) {
    s.errorLevel = 0;
    s.centralOffset = UINT64_MAX;
    // The end-record search left some block in the buffer without its
    // bytes; no seek may take it for the block it names.
    s.blockPosition = UINT64_MAX;
    s.readPointer = 0;
    s.unreadCount = 0;
    uint64_t offset = 0;
    while (FindLocalHeader(s, offset)) {
        uint64_t headerOffset = uint64_t(s.blockPosition) + unsigned(s.readPointer);
        uint8_t signature[4] = {};
        ReadArchiveBytes(s, signature, 4);
        offset = headerOffset + 4;
        if (ReadLocalHeader(s) == UNZIP_EARLY_END) break;
        // Names of an unknown host keep their case.
        s.lowerCase = 0;
        s.permissions = 0x1B6;
        s.memberHost = ZIP_HOST_NTFS;
        if (!ReadLocalFields(s, "(local header)")) continue;
        LocalHeader& h = s.localHeader;
        s.memberFlags = h.flags;
        uint64_t dataStart = uint64_t(s.blockPosition) + unsigned(s.readPointer);
        bool sized = !(h.flags & ZIP_FLAG_DESCRIPTOR) || h.compressedSize != 0;
        if (sized) offset = dataStart + h.compressedSize;
        if (!Selected(s, s.memberName)) continue;
        if (s.options.mode == UNZIP_MODE_LIST) {
            ListMember(s, s.memberName, false, h.method, h.flags, ZIP_HOST_NTFS, h.compressedSize,
                       h.uncompressedSize, h.date, h.time, h.crc32, 0);
            continue;
        }
        if (h.flags & ZIP_FLAG_ENCRYPTED) {
            Say(s, UNZIP_MESSAGE_ERROR, "%s:  encrypted (can't do yet)--skipping.\n", s.memberName);
            s.summary.skipped++;
            Raise(s, UNZIP_WARNING);
            continue;
        }
        if (!sized) {
            Say(s, UNZIP_MESSAGE_ERROR, "%s:  sizes are only behind the data--skipping.\n",
                s.memberName);
            Raise(s, UNZIP_WARNING);
            continue;
        }
        if (SpanRefused(s, s.memberName, headerOffset, offset)) {
            Raise(s, UNZIP_WARNING);
            continue;
        }
        Raise(s, ExtractMember(s));
        MemberDone(s);
    }
    return s.errorLevel;
}

int ExtractAllMembers(UnzipState& s) {
    s.errorLevel = 0;
    uint64_t remaining = s.totalEntries;
    while (remaining != 0) {
        int filled = CollectMembers(s, remaining);

        // The reader's place in the directory, to come back to after the pass.
        uint64_t savedBlock = s.blockPosition;
        int savedPointer = s.readPointer;
        int savedUnread = s.unreadCount;

        if (filled > 0) {
            ExtractCollected(s, filled);
            long long position = SourceSeek(s, savedBlock);
            s.blockPosition = position < 0 ? savedBlock : uint64_t(position);
            SourceRead(s, s.blockBuffer, kBlockSize);
            s.readPointer = savedPointer;
            s.unreadCount = savedUnread;
        }
    }

    uint8_t signature[4] = {};
    ReadArchiveBytes(s, signature, 4);
    bool atEnd = IsSignature(signature, 5, 6) || (s.zip64 && IsSignature(signature, 6, 6));
    if (!atEnd) {
        Say(s, UNZIP_MESSAGE_ERROR,
            "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n");
        Say(s, UNZIP_MESSAGE_ERROR, "%s", kReportLine);
        if (s.errorLevel == 0) s.errorLevel = UNZIP_WARNING;
    }
    return s.errorLevel;
}

} // namespace unzip

using namespace unzip;

bool UnzipPatternMatch(const char* pattern, const char* name) {
    // Iterative wildcard match with one backtrack point for the last "*".
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

int16_t UnzipArchiveWith(const char* archivePath, const char* destination,
                         const UnzipOptions& options) {
    UnzipState* state = new (std::nothrow) UnzipState;
    if (!state) {
        const char* text = "error:  can't allocate unzip buffers\n";
        if (options.message)
            options.message(options.messageContext, UNZIP_MESSAGE_ERROR, text);
        else
            fputs(text, stderr);
        return UNZIP_NO_MEMORY;
    }
    UnzipState& s = *state;
    s.options = options;
    int result = 0;
    FileSource* file = nullptr;
    DosFileStatus status;
    size_t nameLength = strlen(archivePath);
    if (!CopyNames(s, archivePath, destination)) {
        result = UNZIP_WRITE_FAILED;
        goto done;
    }
    if (nameLength > size_t(kNameRoom)) {
        Say(s, UNZIP_MESSAGE_ERROR, "error:  can't find zipfile [ %s ]\n", archivePath);
        result = UNZIP_NOT_FOUND;
        goto done;
    }
    if (!DosStat(s.archiveName, status) || status.isDirectory) {
        strcat(s.archiveName, ".zip");
        if (!DosStat(s.archiveName, status) || status.isDirectory) {
            Say(s, UNZIP_MESSAGE_ERROR, "error:  can't find zipfile [ %s ]\n", s.archiveName);
            result = UNZIP_NOT_FOUND;
            goto done;
        }
    }
    s.archiveLength = status.fullSize;
    result = AllocateBuffers(s);
    if (result != 0) goto done;
    file = new (std::nothrow) FileSource;
    if (file) file->file = DosOpen(s.archiveName, "rb");
    if (!file || !file->file) {
        Say(s, UNZIP_MESSAGE_ERROR, "error:  can't open zipfile [ %s ]\n", s.archiveName);
        result = UNZIP_NOT_FOUND;
        goto done;
    }
    s.source.context = file;
    s.source.length = uint32_t(s.archiveLength);
    s.source.length64 = s.archiveLength;
    s.source.read = FileSourceRead;
    s.source.seek = FileSourceSeek;
    s.source.seek64 = FileSourceSeek64;
    result = RunArchive(s);
done:
    if (file && file->file) DosClose(file->file);
    delete file;
    FreeBuffers(s);
    delete state;
    return int16_t(result);
}

int16_t UnzipArchive(const char* archivePath, const char* destination) {
    return UnzipArchiveWith(archivePath, destination, UnzipOptions());
}

int16_t UnzipArchiveFromReaderWith(const UnzipReader& reader, const char* archiveName,
                                   const char* destination, const UnzipOptions& options) {
    UnzipState* state = new (std::nothrow) UnzipState;
    if (!state) {
        fprintf(stderr, "error:  can't allocate unzip buffers\n");
        return UNZIP_NO_MEMORY;
    }
    UnzipState& s = *state;
    s.options = options;
    int result = UNZIP_WRITE_FAILED;
    if (CopyNames(s, archiveName, destination)) {
        s.source = reader;
        s.archiveLength = reader.seek64 ? reader.length64 : reader.length;
        result = AllocateBuffers(s);
        if (result == 0) result = RunArchive(s);
    }
    FreeBuffers(s);
    delete state;
    return int16_t(result);
}

int16_t UnzipArchiveFromReader(const UnzipReader& reader, const char* archiveName,
                               const char* destination) {
    return UnzipArchiveFromReaderWith(reader, archiveName, destination, UnzipOptions());
}

const char* UnzipResultName(int code) {
    switch (code) {
        case UNZIP_OK:
            return "UNZIP_OK";
        case UNZIP_WARNING:
            return "UNZIP_WARNING";
        case UNZIP_NO_END_RECORD:
            return "UNZIP_NO_END_RECORD";
        case UNZIP_BAD_HEADER:
            return "UNZIP_BAD_HEADER";
        case UNZIP_NO_MEMORY:
            return "UNZIP_NO_MEMORY";
        case UNZIP_NOT_FOUND:
            return "UNZIP_NOT_FOUND";
        case UNZIP_MULTI_DISK:
            return "UNZIP_MULTI_DISK";
        case UNZIP_WRITE_FAILED:
            return "UNZIP_WRITE_FAILED";
        case UNZIP_EARLY_END:
            return "UNZIP_EARLY_END";
        default:
            return "unknown";
    }
}
