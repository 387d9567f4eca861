// The IFF group reader: chunks (id, big-endian size, data, pad byte to an
// even length) nested in the groups "FORM", "LIST", "CAT " and "PROP". It
// reads sequentially, keeps its own count of the file position, never seeks
// backwards and allocates nothing.
//
// Every operation that reads a chunk header answers one signed 32-bit value:
// a positive chunk id, 0 (Ok) or a negative IffStatus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

enum IffStatus : int32_t {
    Ok = 0,
    EndOfGroup = -1,    // no further chunk in the group
    Finished = -2,      // a handler has read all it wants; passed up unchanged
    EmptyFile = -3,     // the file has length 0
    NotAnIffFile = -4,  // shorter than 8 bytes, a top-level chunk that is no group,
                        // or a top-level handler answered a chunk id
    BadRequest = -6,    // a read of a negative count (decoders: what they cannot handle)
    FormError = -7,     // a read failed or delivered nothing (decoders: bad order or data)
    ChunkTooShort = -8, // a read asks for more than the chunk still holds
    Malformed = -9,     // the file breaks the structure rules
};

// Chunk ids as numbers, first character in the most significant byte.
constexpr int32_t IffId(const char (&text)[5]) {
    return int32_t(uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
                   uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3])));
}
constexpr int32_t kIdForm = IffId("FORM");
constexpr int32_t kIdList = IffId("LIST");
constexpr int32_t kIdCat = IffId("CAT ");
constexpr int32_t kIdProp = IffId("PROP");

// The small reader the IFF reader takes its bytes through, so that tests feed
// byte arrays and the player a DOS file.
struct IffStream {
    void* context = nullptr;
    // Bytes delivered (0 at the end or on failure).
    size_t (*read)(void* context, void* buffer, size_t count) = nullptr;
    // DOS_SEEK_SET / _CUR / _END; 0 on success, -1 on failure.
    int (*seek)(void* context, long offset, int whence) = nullptr;
    long (*tell)(void* context) = nullptr;
};

// A stream over bytes in memory; a position beyond the end is allowed, as a
// file's is, and reads there deliver nothing.
struct IffMemoryFile {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    long position = 0;
    // Test hook: reads fail (deliver nothing) once this many more bytes
    // have been delivered; -1 never.
    long failAfterBytes = -1;
};
IffStream IffMemoryStream(IffMemoryFile* file);
// A stream over an open DOS file.
IffStream IffDosStream(DosFile* file);

struct IffHandlers;

struct IffGroup {
    IffGroup* parent = nullptr;      // none for the file-level context
    IffHandlers* handlers = nullptr; // for the groups nested in this one
    IffStream* file = nullptr;       // shared by all levels
    int32_t position = 0;            // file position of the next unread byte
    int32_t groupEnd = 0;            // where this group's data ends (file level: the length)
    int32_t chunkId = 0;             // the current chunk's id, or the status of the last header
    int32_t chunkSize = 0;           // data length of the current chunk
    uint32_t subType = 0;            // sub-type of a group chunk, else 0
    int32_t chunkRead = 0;           // bytes of the chunk's data read (the sub-type counts)
};

// A handler takes the group in which a group chunk has just been read (its
// chunkId, chunkSize and subType describe it; its data continues at
// position, after the sub-type) and answers an id or status.
using IffHandler = int32_t (*)(IffGroup* group);

// The four slots; a client puts its own state after them by making this the
// first member of its own structure.
struct IffHandlers {
    IffHandler onList = nullptr;
    IffHandler onProp = nullptr;
    IffHandler onForm = nullptr;
    IffHandler onCat = nullptr;
};

// The file-level context at the file's current position (which must be its
// start). EmptyFile for length 0, NotAnIffFile below 8 bytes, else Ok.
int32_t IffOpenFile(IffStream* file, IffHandlers* handlers, IffGroup* group);
// The context of the parent's current group chunk. Malformed when it ends
// beyond the parent's group or at an odd position; filled in either case.
int32_t IffOpenGroup(IffGroup* parent, IffGroup* group);
// Hands the group's progress to its parent. Ok.
int32_t IffCloseGroup(IffGroup* group);
// Moves the file forward; a count of 0 or less does nothing. Malformed when
// the move fails.
int32_t IffSkip(IffGroup* group, int32_t count);
// Skips the rest of the current chunk and its pad byte and reads the next
// header: an id, EndOfGroup, or Malformed / NotAnIffFile / a read status.
int32_t IffNextChunk(IffGroup* group);
// Reads count bytes of the current chunk in pieces of at most 32768:
// BadRequest for a negative count, ChunkTooShort for more than is left (nothing
// read), FormError when a piece delivers nothing, else Ok.
int32_t IffReadChunk(IffGroup* group, void* buffer, int32_t count);
// Reads the first top-level group of the file through the handlers; a
// handler that answers a chunk id makes it NotAnIffFile.
int32_t IffReadFile(IffStream* file, IffHandlers* handlers);
// The standard onCat handler: every FORM to onForm, nested LIST and CAT to
// onList; a PROP or a plain chunk is Malformed; EndOfGroup becomes Ok.
int32_t IffReadCat(IffGroup* group);
// The standard handler that reads nothing. Ok.
int32_t IffIgnoreGroup(IffGroup* group);
// IffNextChunk inside a FORM: a PROP is Malformed.
int32_t IffNextFormChunk(IffGroup* group);
// IffNextChunk inside a FORM with nested groups handed to the handlers: FORM
// and LIST to onForm, CAT to onCat; a PROP is Malformed.
int32_t IffNextFormMember(IffGroup* group);

// A name for a status or an id, for messages ("FORM", "Malformed").
const char* IffStatusName(int32_t value);
