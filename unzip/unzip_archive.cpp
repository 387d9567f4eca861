// The archive side of the engine: the call, the block reader, the end record
// and the walk through the central directory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "unzip/unzip_state.h"

namespace unzip {

const char* const kReportLine =
    "        Please report this to the makers of the archive or of this program.\n";

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

bool IsSignature(const uint8_t* p, uint8_t third, uint8_t fourth) {
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

// The archive file under the block reader. Reads go to the stand-in in large
// pieces so that the 512-byte blocks and the seeks between headers cost no
// call each; what the block reader sees is unchanged.
struct FileSource {
    DosFile* file = nullptr;
    uint32_t position = 0;
    uint32_t cacheStart = 0;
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
            f.position += uint32_t(n);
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
        uint32_t start = f.position;
        if (f.cacheLength > 0 && f.position < f.cacheStart &&
            f.cacheStart - f.position < uint32_t(kReadAhead))
            start = f.cacheStart > uint32_t(kReadAhead) ? f.cacheStart - kReadAhead : 0;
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

size_t SourceRead(UnzipState& s, uint8_t* buffer, size_t count) {
    return s.source.read(s.source.context, buffer, count);
}

void EndRecordMissing(UnzipState& s) {
    fprintf(
        stderr,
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
        fprintf(stderr, "error:  can't allocate unzip buffers\n");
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

// Steps from the end-record search to the directory walk.
int ProcessArchive(UnzipState& s) {
    if (LocateEndRecord(s) != 0) return UNZIP_NO_END_RECORD;
    if (ReadEndRecord(s) == UNZIP_EARLY_END) return UNZIP_EARLY_END;
    int result = 0;
    if (s.endRecord.thisDisk == 0) {
    } else if (s.endRecord.thisDisk == 1 && s.endRecord.centralDisk == 1) {
        fprintf(
            stderr,
            "\n     Warning:  zipfile claims to be disk 2 of a two-part archive;\n     attempting "
            "to process anyway.  If no further errors occur, this\n     archive was probably "
            "made by PAK 2.51 or an earlier version, which\n     wrote wrong disk numbers into "
            "single-disk archives; its members\n     are extracted as usual.\n\n");
        result = UNZIP_WARNING;
    } else {
        fprintf(stderr, "\nerror:  zipfile is part of multi-disk archive (sorry, no can do).\n");
        fputs(kReportLine, stderr);
        return UNZIP_MULTI_DISK;
    }
    return std::max(ExtractAllMembers(s), result);
}

bool CopyNames(UnzipState& s, const char* archiveName, const char* destination) {
    if (strlen(destination) > size_t(kDestinationRoom)) {
        fprintf(stderr, "error:  destination name too long [ %s ]\n", destination);
        return false;
    }
    strcpy(s.destination, destination);
    snprintf(s.archiveName, sizeof s.archiveName, "%s", archiveName);
    return true;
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

bool SeekArchive(UnzipState& s, uint32_t offset) {
    uint32_t within = offset % kBlockSize;
    uint32_t block = offset - within;
    if (block != s.blockPosition) {
        long position = s.source.seek(s.source.context, block);
        if (position < 0) return false;
        s.blockPosition = uint32_t(position);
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
    uint32_t length = s.archiveLength;
    auto found = [&](int p, int bytesInBuffer) {
        s.readPointer = p;
        s.unreadCount = bytesInBuffer - p;
        return 0;
    };
    if (length <= uint32_t(kBlockSize)) {
        s.source.seek(s.source.context, 0);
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
    uint32_t tail = length % kBlockSize;
    if (tail >= 19) {
        long position = s.source.seek(s.source.context, length - tail);
        s.blockPosition = uint32_t(position);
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
    uint32_t blocks = (std::min<uint32_t>(length, 65557) - tail + 511) / kBlockSize;
    for (uint32_t b = 0; b < blocks; ++b) {
        s.blockPosition -= kBlockSize;
        if (s.source.seek(s.source.context, s.blockPosition) < 0 ||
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
    if (!SeekArchive(s, e.centralOffset)) return UNZIP_EARLY_END;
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
    s.hostSystem = std::min<uint16_t>(c.hostSystem, 10);
    s.lowerCase = s.hostSystem == 0 || s.hostSystem == 2 || s.hostSystem == 4 || s.hostSystem == 9;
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

int ReadNameField(UnzipState& s, unsigned length) {
    s.memberName[0] = 0;
    if (length == 0) return 0;
    int result = 0;
    unsigned skip = 0;
    if (length > unsigned(kNameRoom)) {
        fprintf(stderr, "warning:  filename too long--truncating.\n");
        result = UNZIP_WARNING;
        skip = length - kNameRoom;
        length = kNameRoom;
    }
    size_t got = ReadArchiveBytes(s, reinterpret_cast<uint8_t*>(s.memberName), length);
    if (got == 0) return UNZIP_EARLY_END;
    s.memberName[got] = 0;
    if (s.lowerCase)
        for (char* p = s.memberName; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = char(*p + 0x20);
    if (skip) {
        fprintf(stderr, "[ %s ]\n", s.memberName);
        if (SkipField(s, skip) != 0) return UNZIP_EARLY_END;
    }
    return result;
}

int SkipField(UnzipState& s, unsigned length) {
    if (length == 0) return 0;
    uint64_t target = uint64_t(s.blockPosition) + unsigned(s.readPointer) + length;
    if (target > 0xFFFFFFFFu || !SeekArchive(s, uint32_t(target))) return UNZIP_EARLY_END;
    return 0;
}

int ExtractAllMembers(UnzipState& s) {
    s.errorLevel = 0;
    unsigned remaining = s.endRecord.totalEntries;
    while (remaining != 0) {
        // Collect up to 64 members from the central directory.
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
                fprintf(stderr,
                        "\nerror:  expected central file header signature not found (file #%u).\n",
                        unsigned(filled));
                fputs(kReportLine, stderr);
                Raise(s, UNZIP_BAD_HEADER);
                remaining = 0;
                break;
            }
            if (ReadCentralEntry(s) == UNZIP_EARLY_END) {
                Raise(s, UNZIP_EARLY_END);
                remaining = 0;
                break;
            }
            int r = ReadNameField(s, s.centralEntry.nameLength);
            Raise(s, r);
            if (r > 1) {
                fprintf(stderr, "\n%s:  bad filename length (%s)\n", s.memberName, "central");
                remaining = 0;
                break;
            }
            r = SkipField(s, s.centralEntry.extraLength);
            Raise(s, r);
            if (r > 1) {
                fprintf(stderr, "\n%s:  bad extra field length (%s)\n", s.memberName, "central");
                remaining = 0;
                break;
            }
            r = SkipField(s, s.centralEntry.commentLength);
            Raise(s, r);
            if (r > 1) {
                fprintf(stderr, "\n%s:  bad file comment length\n", s.memberName);
                remaining = 0;
                break;
            }
            if (s.centralEntry.flags & 1) {
                fprintf(stderr, "%s:  encrypted (can't do yet)--skipping.\n", s.memberName);
                s.errorLevel = UNZIP_WARNING;
                continue;
            }
            MemberSlot& slot = s.slots[filled++];
            uint32_t attributes = s.centralEntry.externalAttributes;
            switch (s.hostSystem) {
                case 0: {
                    unsigned w = (attributes & 1) ? 0 : 2;
                    slot.permissions = uint16_t(0x124 | w << 6 | w << 3 | w);
                    break;
                }
                case 3:
                    slot.permissions = uint16_t(attributes >> 16);
                    break;
                case 7:
                    slot.permissions = uint16_t(attributes & 1);
                    break;
                default:
                    slot.permissions = 0x1B6;
                    break;
            }
            slot.localHeaderOffset = s.centralEntry.localHeaderOffset;
            slot.lowerCase = s.lowerCase;
            strcpy(slot.name, s.memberName);
            slot.crc32 = s.centralEntry.crc32;
            slot.compressedSize = s.centralEntry.compressedSize;
            slot.uncompressedSize = s.centralEntry.uncompressedSize;
        }

        // The reader's place in the directory, to come back to after the pass.
        uint32_t savedBlock = s.blockPosition;
        int savedPointer = s.readPointer;
        int savedUnread = s.unreadCount;

        for (int i = 0; i < filled; ++i) {
            MemberSlot& slot = s.slots[i];
            if (!SeekArchive(s, slot.localHeaderOffset)) {
                fprintf(stderr, "\n%s:  bad zipfile offset (%s)\n", slot.name, "lseek");
                Raise(s, UNZIP_BAD_HEADER);
                continue;
            }
            s.lowerCase = slot.lowerCase;
            s.permissions = slot.permissions;
            uint8_t signature[4] = {};
            size_t got = ReadArchiveBytes(s, signature, 4);
            if (got == 0 || !IsSignature(signature, 3, 4)) {
                fprintf(stderr, "\n%s:  bad zipfile offset (%s)\n", slot.name,
                        got == 0 ? "EOF" : "can't find local header sig");
                Raise(s, UNZIP_BAD_HEADER);
                continue;
            }
            if (ReadLocalHeader(s) == UNZIP_EARLY_END) {
                fprintf(stderr, "\n%s:  bad local header\n", slot.name);
                Raise(s, UNZIP_EARLY_END);
                continue;
            }
            int r = ReadNameField(s, s.localHeader.nameLength);
            Raise(s, r);
            if (r > 1) {
                fprintf(stderr, "\n%s:  bad filename length (%s)\n", slot.name, "local");
                continue;
            }
            r = SkipField(s, s.localHeader.extraLength);
            Raise(s, r);
            if (r > 1) {
                fprintf(stderr, "\n%s:  bad extra field length (%s)\n", slot.name, "local");
                continue;
            }
            // Sizes and CRC written behind the data are zeros here; the
            // central entry has them.
            if (s.localHeader.flags & 8) {
                s.localHeader.crc32 = slot.crc32;
                s.localHeader.compressedSize = slot.compressedSize;
                s.localHeader.uncompressedSize = slot.uncompressedSize;
            }
            Raise(s, ExtractMember(s));
        }

        long position = s.source.seek(s.source.context, savedBlock);
        s.blockPosition = position < 0 ? savedBlock : uint32_t(position);
        SourceRead(s, s.blockBuffer, kBlockSize);
        s.readPointer = savedPointer;
        s.unreadCount = savedUnread;
    }

    uint8_t signature[4] = {};
    ReadArchiveBytes(s, signature, 4);
    if (!IsSignature(signature, 5, 6)) {
        fprintf(stderr,
                "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n");
        fputs(kReportLine, stderr);
        if (s.errorLevel == 0) s.errorLevel = UNZIP_WARNING;
    }
    return s.errorLevel;
}

} // namespace unzip

using namespace unzip;

int16_t UnzipArchive(const char* archivePath, const char* destination) {
    UnzipState* state = new (std::nothrow) UnzipState;
    if (!state) {
        fprintf(stderr, "error:  can't allocate unzip buffers\n");
        return UNZIP_NO_MEMORY;
    }
    UnzipState& s = *state;
    int result = 0;
    FileSource* file = nullptr;
    DosFileStatus status;
    size_t nameLength = strlen(archivePath);
    if (!CopyNames(s, archivePath, destination)) {
        result = UNZIP_WRITE_FAILED;
        goto done;
    }
    if (nameLength > size_t(kNameRoom)) {
        fprintf(stderr, "error:  can't find zipfile [ %s ]\n", archivePath);
        result = UNZIP_NOT_FOUND;
        goto done;
    }
    if (!DosStat(s.archiveName, status) || status.isDirectory) {
        strcat(s.archiveName, ".zip");
        if (!DosStat(s.archiveName, status) || status.isDirectory) {
            fprintf(stderr, "error:  can't find zipfile [ %s ]\n", s.archiveName);
            result = UNZIP_NOT_FOUND;
            goto done;
        }
    }
    s.archiveLength = status.size;
    result = AllocateBuffers(s);
    if (result != 0) goto done;
    file = new (std::nothrow) FileSource;
    if (file) file->file = DosOpen(s.archiveName, "rb");
    if (!file || !file->file) {
        fprintf(stderr, "error:  can't open zipfile [ %s ]\n", s.archiveName);
        result = UNZIP_NOT_FOUND;
        goto done;
    }
    s.source.context = file;
    s.source.length = s.archiveLength;
    s.source.read = FileSourceRead;
    s.source.seek = FileSourceSeek;
    result = ProcessArchive(s);
done:
    if (file && file->file) DosClose(file->file);
    delete file;
    FreeBuffers(s);
    delete state;
    return int16_t(result);
}

int16_t UnzipArchiveFromReader(const UnzipReader& reader, const char* archiveName,
                               const char* destination) {
    UnzipState* state = new (std::nothrow) UnzipState;
    if (!state) {
        fprintf(stderr, "error:  can't allocate unzip buffers\n");
        return UNZIP_NO_MEMORY;
    }
    UnzipState& s = *state;
    int result = UNZIP_WRITE_FAILED;
    if (CopyNames(s, archiveName, destination)) {
        s.source = reader;
        s.archiveLength = reader.length;
        result = AllocateBuffers(s);
        if (result == 0) result = ProcessArchive(s);
    }
    FreeBuffers(s);
    delete state;
    return int16_t(result);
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
