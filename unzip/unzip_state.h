// The engine's state for one UnzipArchive call and the member services the
// decompressors share. Internal to unzip/ (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/dos/dos.h"
#include "unzip/unzip.h"
#include "unzip/zip_format.h"

// UnzipCrc32 without the carry-less multiply (tests compare all three forms).
uint32_t UnzipCrc32Sliced(uint32_t crcRegister, const uint8_t* bytes, size_t count);

namespace unzip {

constexpr int kBlockSize = 512;
constexpr int kSpillBytes = 3;
constexpr int kOutputSize = 8192;   // output buffer and history window
constexpr int kCodeEntries = 8193;  // code table of the decompressors
constexpr int kStackSize = 8192;    // unshrink string stack
constexpr int kMaxSlots = 64;       // members collected per pass
constexpr int kNameRoom = 1024;     // longest name field kept
constexpr int kMappedNameRoom = 80; // longest output path below the destination
constexpr int kDestinationRoom = 1024;
constexpr int kPathRoom = kDestinationRoom + 2 * kNameRoom + 16;
constexpr int kReadAhead = 65536; // host-side read-ahead under the block reader

struct EndRecord {
    uint16_t thisDisk = 0;
    uint16_t centralDisk = 0;
    uint16_t entriesHere = 0;
    uint16_t totalEntries = 0;
    uint32_t centralSize = 0;
    uint32_t centralOffset = 0;
    uint16_t commentLength = 0;
};

struct CentralEntry {
    uint8_t versionMadeBy = 0;
    uint8_t hostSystem = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0; // Zip64 extra field values replace saturated ones
    uint64_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint64_t localHeaderOffset = 0;
};

struct LocalHeader {
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
};

struct MemberSlot {
    uint16_t permissions = 0;
    uint64_t localHeaderOffset = 0;
    uint16_t lowerCase = 0;
    char name[kNameRoom + 1] = {};
    // From the central entry, for members whose local header leaves sizes and
    // CRC to a descriptor behind the data (flag bit 3).
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t hostSystem = 0; // as stored (names and permission bits)
    uint16_t flags = 0;
};

// The member's bit stream as the decompressors hold it: two words, passed in
// registers. The buffer keeps up to 64 bits so that refills are rare.
struct BitReader {
    uint64_t buffer = 0; // next bit in bit 0
    int64_t held = 0;    // valid bits in buffer
};

struct ShrinkTables {
    uint8_t suffix[kCodeEntries];
    uint8_t stack[kStackSize];
    uint8_t hasChild[kCodeEntries]; // pruning's marks
};

// Where each unshrink entry's string last came out, and its length.
struct ShrinkStrings {
    uint64_t position[kCodeEntries];
    uint16_t length[kCodeEntries];
    uint64_t freeBits[8192 / 64]; // free entries of the table
    uint8_t stable[kCodeEntries]; // the entry's chain cannot have changed
};

struct TreeNode {
    uint16_t first;  // 0 for a leaf, else the child reached by a 0 bit
    uint16_t second; // the leaf's value, else the child reached by a 1 bit
};

struct CodeLengthEntry {
    uint8_t value;
    uint8_t length;
};

struct CodeLengthTable {
    CodeLengthEntry entries[256];
    int entryCount;    // values the tree codes: 256 or 64
    int assigned;      // values the description gave a length
    int maximumLength; // largest bit length
};

// Bits of a code that the decode tables take in one step; longer codes go
// on by walking the node table from where the table step left them.
constexpr int kLiteralTableBits = 12;
constexpr int kShortTableBits = 10; // length and distance trees

struct ImplodeTables {
    CodeLengthTable lengths;
    TreeNode literalNodes[512];
    TreeNode lengthNodes[128];
    TreeNode distanceNodes[128];
    // The trees' decode tables, indexed by the next table-bits of the stream
    // (first bit in bit 0); see FillDecodeTable.
    uint16_t literalTable[1 << kLiteralTableBits];
    uint16_t lengthTable[1 << kShortTableBits];
    uint16_t distanceTable[1 << kShortTableBits];
};

struct UnzipState {
    char archiveName[kNameRoom + 8] = {};
    char destination[kDestinationRoom + 1] = {};
    uint64_t archiveLength = 0;
    UnzipReader source;

    // Block reader.
    uint8_t* blockBuffer = nullptr; // kBlockSize + kSpillBytes
    uint64_t blockPosition = 0;
    int readPointer = 0;
    int unreadCount = 0;

    char memberName[kNameRoom + 1] = {};
    EndRecord endRecord;
    CentralEntry centralEntry;
    LocalHeader localHeader;
    uint16_t hostSystem = 0;
    uint16_t lowerCase = 0;
    uint16_t permissions = 0;
    MemberSlot slots[kMaxSlots];
    int errorLevel = 0;

    UnzipOptions options;
    UnzipSummary summary;
    bool zip64 = false;           // the directory was found through the Zip64 end record
    uint64_t totalEntries = 0;    // members the directory holds
    uint64_t centralOffset = 0;   // where the directory starts
    uint64_t endRecordOffset = 0; // where the end record was found
    // Members extracted so far, by the span of their header and data, so
    // that one whose bytes overlap another's is refused.
    std::map<uint64_t, uint64_t> claimed;
    // Output files this run made: folder handle and host name -> the
    // stored name of the member that made it.
    std::unordered_map<std::string, std::string> written;
    DosTree* tree = nullptr;

    // The member being extracted: what the name mapping and the output need.
    char storedName[kNameRoom + 1] = {}; // the name before mapping, for messages
    uint16_t memberHost = 0;
    uint16_t memberFlags = 0;
    bool directoryEntry = false; // a name ending in "/" with no data
    int folder = 0;              // tree handle of the member's folder
    std::string tempName;        // its temporary file in that folder

    // Member state.
    int64_t compressedLeft = 0;
    uint64_t uncompressedSize = 0;
    uint32_t expectedCrc = 0;
    BitReader bits;
    // The end of the data as a reader refilling two bytes at a time would
    // find it.
    bool endOfData = false;
    bool shortRead = false;       // the last value ran past the data; the next read ends it
    uint64_t deliveredBytes = 0;  // bytes of the member taken into the bit buffer
    uint8_t* outBuffer = nullptr; // kOutputSize
    unsigned outCount = 0;
    uint64_t outPosition = 0;
    uint32_t crcRegister = 0;
    DosFile* outputFile = nullptr;
    bool writeFailed = false;
    char outputPath[kPathRoom] = {}; // as shown in messages

    uint16_t* codeTable = nullptr; // kCodeEntries; also the follower table
    uint8_t followerCounts[256] = {};
    ShrinkStrings shrinkStrings;
    // Off: unshrink walks every string's prefix chain instead of copying
    // strings from the window (tests compare both ways).
    bool shrinkStringCopies = true;
    union {
        ShrinkTables shrink;
        ImplodeTables implode;
    };

    UnzipState() : shrink{} {}
    // The destination's tree is opened by the first member written below it.
    ~UnzipState() { DosTreeClose(tree); }
    UnzipState(const UnzipState&) = delete;
    UnzipState& operator=(const UnzipState&) = delete;
};

// ---- Messages ---------------------------------------------------------------

// Formats one line and hands it to the run's sink.
void Say(const UnzipState& s, UnzipMessageKind kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Archive side -----------------------------------------------------------

size_t ReadArchiveBytes(UnzipState& s, uint8_t* destination, size_t n);
bool SeekArchive(UnzipState& s, uint64_t offset);
int LocateEndRecord(UnzipState& s);
int ReadEndRecord(UnzipState& s);
int ExtractAllMembers(UnzipState& s);
int ReadCentralEntry(UnzipState& s);
int ReadLocalHeader(UnzipState& s);
int ReadNameField(UnzipState& s, unsigned length);
// Capital letters A to Z become small ones; every other byte stays.
void LowerCaseName(char* name);
int SkipField(UnzipState& s, unsigned length);

// Reads the next block of the archive into the block buffer; false when
// nothing more arrives.
bool ReadNextBlock(UnzipState& s);

// ---- Member side ------------------------------------------------------------

int ExtractMember(UnzipState& s);
void WriteOutBlock(UnzipState& s);
// What WriteOutBlock does with the buffer, for count bytes from elsewhere (a
// stored member's long runs): CRC, the file or the sink, the counts.
void WriteOutBytes(UnzipState& s, const uint8_t* bytes, size_t count);
void UpdateCrc32(UnzipState& s, const uint8_t* bytes, size_t n);
int MapMemberName(UnzipState& s);
// The path a name would be written as (a folder's with a "/" at its end),
// without messages and without touching the disk; false when it has none.
bool MapMemberNameQuietly(const char* name, unsigned host, unsigned flags, char* out);
// Without an end record: the members found by walking the local headers.
int RecoverMembers(UnzipState& s);
int CreateOutputFile(UnzipState& s);
void FinishOutputFile(UnzipState& s);

// Method 0: the member's bytes unchanged.
void CopyStored(UnzipState& s);
void ExpandShrunk(UnzipState& s);
void PruneLeafCodes(UnzipState& s, unsigned& nextFree);
void ExpandReduced(UnzipState& s, int factor);
void LoadFollowerSets(UnzipState& s, BitReader& bits, uint8_t* counts, uint8_t* followers);
void ExpandImploded(UnzipState& s);
void LoadImplodeTrees(UnzipState& s, BitReader& bits, bool literalTree);
void ReadCodeLengths(UnzipState& s, BitReader& bits, CodeLengthTable& table);
void SortCodeLengths(CodeLengthTable& table);
// Answers the number of nodes made.
unsigned BuildCodeTree(const CodeLengthTable& table, TreeNode* nodes);

// Decode tables built from a node table: entry i tells what the next
// tableBits bits i of the stream lead to. A leaf reached within them is the
// entry kTableLeaf | bits used << 8 | value; otherwise the entry is the node
// reached after all tableBits bits, from which the walk goes on.
constexpr uint16_t kTableLeaf = 0x8000;
void FillDecodeTable(const TreeNode* nodes, uint16_t* table, int tableBits);
// The next code's value through the table; the reader must hold at least 16
// bits. The same value and bits as the walk of DecodeTreeSymbol.
unsigned DecodeWithTable(BitReader& bits, const uint16_t* table, int tableBits,
                         const TreeNode* nodes);
// The next code's value, walking the node table one bit at a time.
unsigned DecodeTreeSymbol(UnzipState& s, BitReader& bits, const TreeNode* nodes);

// The next byte of the member's compressed data, or -1 when there is none.
inline int NextDataByte(UnzipState& s) {
    if (s.compressedLeft-- <= 0) return -1;
    if (s.unreadCount <= 0 && !ReadNextBlock(s)) return -1;
    s.unreadCount--;
    return s.blockBuffer[s.readPointer++];
}

// Takes as many whole bytes into the bit buffer as fit; no end-of-data rule.
// The decoders' inline reader is in decoder_io.h.
BitReader FillBits(UnzipState& s, BitReader bits);
// FillBits, and when fewer than n bits remain, the end-of-data rule.
BitReader RefillBits(UnzipState& s, BitReader bits, int n);

inline void PutOutputByte(UnzipState& s, uint8_t b) {
    s.outBuffer[s.outCount++] = b;
    if (s.outCount == kOutputSize) WriteOutBlock(s);
}

// The report line that follows the severe archive messages.
extern const char* const kReportLine;

} // namespace unzip
