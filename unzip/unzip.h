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
    UNZIP_NO_END_RECORD = 2, // no end-of-central-directory record
    UNZIP_BAD_NAME = 2,      // a member name that cannot be turned into an output path, or a
                             // folder on its way that cannot be made (member skipped)
    UNZIP_BAD_HEADER = 3,    // a central or local header is not where the directory says
    UNZIP_NO_MEMORY = 4,     // the engine's buffers could not be allocated
    UNZIP_NOT_FOUND = 9,     // the archive was not found or could not be opened
    UNZIP_MULTI_DISK = 11,   // the archive is one disk of a multi-disk set
    UNZIP_WRITE_FAILED = 50, // an output file could not be created or written
    UNZIP_EARLY_END = 51,    // the archive ended inside a header or field
};

// Kinds of the engine's lines, for a message sink.
enum UnzipMessageKind {
    UNZIP_MESSAGE_ERROR = 0, // failures and warnings (standard error by default)
    UNZIP_MESSAGE_CRC = 1,   // the bad-CRC line (standard output by default)
    UNZIP_MESSAGE_INFO = 2,  // what a run chose to do, such as a file not overwritten
};

// What the engine does with each member.
enum UnzipMode {
    UNZIP_MODE_EXTRACT = 0, // into files below the destination
    UNZIP_MODE_TEST = 1,    // decode and check the CRC; nothing is written
    UNZIP_MODE_LIST = 2,    // call UnzipOptions::list per member; nothing is decoded
    UNZIP_MODE_PIPE = 3,    // decoded bytes go to UnzipOptions::data; nothing is written
};

// One member as the central directory (or, in a recovery, its local header)
// describes it.
struct UnzipListEntry {
    const char* storedName = ""; // as in the archive
    const char* mappedName = ""; // the relative path it is written as ("" when none)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint8_t hostSystem = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    uint32_t crc32 = 0;
    uint32_t externalAttributes = 0;
};

// Figures of one run, for summaries.
struct UnzipSummary {
    uint64_t members = 0;    // members handled (extracted, tested, listed or piped)
    uint64_t badMembers = 0; // of them, with a bad CRC, unknown method or failed write
    uint64_t bytes = 0;      // uncompressed bytes produced
    uint64_t skipped = 0;    // not overwritten (neverOverwrite), or encrypted
};

// Choices beyond the installer's call. The defaults are the installer's.
struct UnzipOptions {
    UnzipMode mode = UNZIP_MODE_EXTRACT;
    // Where the engine's lines go; null: standard error, the bad-CRC line to
    // standard output.
    void (*message)(void* context, UnzipMessageKind kind, const char* text) = nullptr;
    void* messageContext = nullptr;
    // UNZIP_MODE_PIPE: every block of decoded bytes.
    void (*data)(void* context, const uint8_t* bytes, size_t count) = nullptr;
    void* dataContext = nullptr;
    // UNZIP_MODE_LIST: one call per member.
    void (*list)(void* context, const UnzipListEntry& entry) = nullptr;
    void* listContext = nullptr;
    // After each member: members handled so far and bytes produced.
    void (*progress)(void* context, uint64_t members, uint64_t bytes) = nullptr;
    void* progressContext = nullptr;
    bool neverOverwrite = false; // an existing file is kept, with an info line
    // Only members whose stored name matches one of include (when any), and
    // none of exclude: "*" any run of characters, "?" one, case as stored.
    const char* const* include = nullptr;
    int includeCount = 0;
    const char* const* exclude = nullptr;
    int excludeCount = 0;
    // Without an end record, walk the local headers from the start of the
    // file (result at least 1 instead of 2).
    bool recover = false;
    UnzipSummary* summary = nullptr; // filled when given
};

// Extracts every member of the archive at archivePath (a DOS path or a host
// path; ".zip" is appended when the name as given is missing or a directory)
// into destination, which is used unchanged: each output path is the
// destination, a backslash and the member's mapped path, or the mapped path
// alone when destination is empty. Diagnostics go to standard error, the
// bad-CRC line to standard output. Answers one of the codes above.
//
// Existing files are replaced only by a member that ended well: each member is
// decoded into a new hidden file in its folder and renamed into place at its
// end. Nothing is written through a symbolic link inside the destination.
int16_t UnzipArchive(const char* archivePath, const char* destination);

// UnzipArchive with the choices above; UnzipArchive is this with the defaults.
int16_t UnzipArchiveWith(const char* archivePath, const char* destination,
                         const UnzipOptions& options);

// Whether a stored name matches a pattern of UnzipOptions::include.
bool UnzipPatternMatch(const char* pattern, const char* name);

// Where the archive's bytes come from when it is not a file (tests, fuzzing).
// read copies up to count bytes from the current position and answers how
// many arrived; seek moves to offset and answers the new position or -1.
struct UnzipReader {
    void* context = nullptr;
    uint32_t length = 0; // the archive's size
    size_t (*read)(void* context, void* buffer, size_t count) = nullptr;
    long (*seek)(void* context, uint32_t offset) = nullptr;
    // Archives of 4 GiB and more: a reader that can go there sets both; the
    // two above are then not used for the length and for seeks.
    uint64_t length64 = 0;
    long long (*seek64)(void* context, uint64_t offset) = nullptr;
};

// UnzipArchive over a reader; archiveName only appears in messages.
int16_t UnzipArchiveFromReader(const UnzipReader& reader, const char* archiveName,
                               const char* destination);
int16_t UnzipArchiveFromReaderWith(const UnzipReader& reader, const char* archiveName,
                                   const char* destination, const UnzipOptions& options);

// A short name of a result code for messages ("UNZIP_OK", ...; "unknown").
const char* UnzipResultName(int code);

// CRC-32 of the ZIP format over count bytes, continuing from register (preset
// 0xFFFFFFFF, complement at the end): the sliced form the engine uses, and the
// one-table-lookup-per-byte form it must agree with.
uint32_t UnzipCrc32(uint32_t crcRegister, const uint8_t* bytes, size_t count);
uint32_t UnzipCrc32Bytewise(uint32_t crcRegister, const uint8_t* bytes, size_t count);
