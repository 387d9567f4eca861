// The ZIP extraction engine: unpacks the stored, shrunk, reduced and imploded
// members of one archive into a destination directory.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of UnzipArchive; when several things go wrong the larger wins.
enum UnzipResult : int16_t {
    UNZIP_OK = 0,            // every member extracted, nothing to report
    UNZIP_WARNING = 1,       // truncated name, encrypted member skipped, bad CRC, unknown
                             // method, disk 2 of 2, end record missing after the directory,
                             // or a name component that would have left the destination
    UNZIP_NO_END_RECORD = 2, // no end-of-central-directory record, or a member name that
                             // cannot be turned into an output path (member skipped)
    UNZIP_BAD_HEADER = 3,    // a central or local header is not where the directory says
    UNZIP_NO_MEMORY = 4,     // the engine's buffers could not be allocated
    UNZIP_NOT_FOUND = 9,     // the archive was not found or could not be opened
    UNZIP_MULTI_DISK = 11,   // the archive is one disk of a multi-disk set
    UNZIP_WRITE_FAILED = 50, // an output file could not be created or written
    UNZIP_EARLY_END = 51,    // the archive ended inside a header or field
};

// Extracts every member of the archive at archivePath (a DOS path or a host
// path; ".zip" is appended when the name as given is missing or a directory)
// into destination, which is used unchanged: each output path is the
// destination, a backslash and the member's mapped path, or the mapped path
// alone when destination is empty. Diagnostics go to standard error, the
// bad-CRC line to standard output. Answers one of the codes above.
int16_t UnzipArchive(const char* archivePath, const char* destination);

// Where the archive's bytes come from when it is not a file (tests, fuzzing).
// read copies up to count bytes from the current position and answers how
// many arrived; seek moves to offset and answers the new position or -1.
struct UnzipReader {
    void* context = nullptr;
    uint32_t length = 0; // the archive's size
    size_t (*read)(void* context, void* buffer, size_t count) = nullptr;
    long (*seek)(void* context, uint32_t offset) = nullptr;
};

// UnzipArchive over a reader; archiveName only appears in messages.
int16_t UnzipArchiveFromReader(const UnzipReader& reader, const char* archiveName,
                               const char* destination);

// A short name of a result code for messages ("UNZIP_OK", ...; "unknown").
const char* UnzipResultName(int code);

// CRC-32 of the ZIP format over count bytes, continuing from register (preset
// 0xFFFFFFFF, complement at the end): the sliced form the engine uses, and the
// one-table-lookup-per-byte form it must agree with.
uint32_t UnzipCrc32(uint32_t crcRegister, const uint8_t* bytes, size_t count);
uint32_t UnzipCrc32Bytewise(uint32_t crcRegister, const uint8_t* bytes, size_t count);
