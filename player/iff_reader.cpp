// The IFF group reader. Each open group has a context on its opener's stack;
// only the innermost one reads, and closing it hands its progress outwards.
#include "player/iff_reader.h"

#include <cstring>

#include "player/display.h"

constexpr int32_t kReadPiece = 32768;

// ---- Streams --------------------------------------------------------------

static size_t MemoryRead(void* context, void* buffer, size_t count) {
    IffMemoryFile* file = static_cast<IffMemoryFile*>(context);
    if (file->position < 0 || size_t(file->position) >= file->size) return 0;
    size_t left = file->size - size_t(file->position);
    if (count > left) count = left;
    if (file->failAfterBytes >= 0) {
        if (file->failAfterBytes == 0) return 0;
        if (count > size_t(file->failAfterBytes)) count = size_t(file->failAfterBytes);
        file->failAfterBytes -= long(count);
    }
    std::memcpy(buffer, file->bytes + file->position, count);
    file->position += long(count);
    return count;
}

static int MemorySeek(void* context, long offset, int whence) {
    IffMemoryFile* file = static_cast<IffMemoryFile*>(context);
    long base = whence == DOS_SEEK_SET   ? 0
                : whence == DOS_SEEK_CUR ? file->position
                                         : long(file->size);
    if (offset < -base) return -1;
    file->position = base + offset;
    return 0;
}

static long MemoryTell(void* context) { return static_cast<IffMemoryFile*>(context)->position; }

IffStream IffMemoryStream(IffMemoryFile* file) {
    return IffStream{file, MemoryRead, MemorySeek, MemoryTell};
}

static size_t DosStreamRead(void* context, void* buffer, size_t count) {
    return DosRead(static_cast<DosFile*>(context), buffer, count);
}

static int DosStreamSeek(void* context, long offset, int whence) {
    return DosSeek(static_cast<DosFile*>(context), offset, whence);
}

static long DosStreamTell(void* context) { return DosTell(static_cast<DosFile*>(context)); }

IffStream IffDosStream(DosFile* file) {
    return IffStream{file, DosStreamRead, DosStreamSeek, DosStreamTell};
}

// ---- Contexts ---------------------------------------------------------------

static bool IsGroupId(int32_t id) {
    return id == kIdForm || id == kIdList || id == kIdProp || id == kIdCat;
}

int32_t IffOpenFile(IffStream* file, IffHandlers* handlers, IffGroup* group) {
    group->parent = nullptr;
    group->handlers = handlers;
    group->file = file;
    group->position = 0;
    group->chunkId = 0;
    group->chunkSize = 0;
    group->subType = 0;
    group->chunkRead = 0;
    long start = file->tell(file->context);
    long length = 0;
    if (file->seek(file->context, 0, DOS_SEEK_END) == 0) length = file->tell(file->context);
    file->seek(file->context, start, DOS_SEEK_SET);
    // Positions are 32-bit; a longer file is read as far as they reach.
    if (length < 0) length = 0;
    if (length > INT32_MAX) length = INT32_MAX;
    group->groupEnd = int32_t(length);
    if (length == 0) return EmptyFile;
    if (length < 8) return NotAnIffFile;
    return Ok;
}

// Handlers open nested groups by calling each other, one level of the call
// stack a level; a file of thousands of nested groups must not exhaust it.
// Real files nest three or four deep.
constexpr int kIffMaxDepth = 64;

int32_t IffOpenGroup(IffGroup* parent, IffGroup* group) {
    int depth = 0;
    for (const IffGroup* level = parent; level != nullptr; level = level->parent)
        if (++depth > kIffMaxDepth) return Malformed;
    group->parent = parent;
    group->handlers = parent->handlers;
    group->file = parent->file;
    group->position = parent->position;
    group->groupEnd = parent->position + (parent->chunkSize - parent->chunkRead);
    group->chunkId = 0;
    group->chunkSize = 0;
    group->subType = 0;
    group->chunkRead = 0;
    if (group->groupEnd > parent->groupEnd || (group->groupEnd & 1) != 0) return Malformed;
    return Ok;
}

int32_t IffCloseGroup(IffGroup* group) {
    IffGroup* parent = group->parent;
    if (parent != nullptr) {
        parent->chunkRead += group->position - parent->position;
        parent->position = group->position;
    }
    return Ok;
}

int32_t IffSkip(IffGroup* group, int32_t count) {
    if (count <= 0) return Ok;
    if (group->file->seek(group->file->context, count, DOS_SEEK_CUR) != 0) return Malformed;
    group->position += count;
    return Ok;
}

static int32_t BigEndianLong(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    SwapLong(&value);
    // The host is little-endian, as the PC was.
    return int32_t(value);
}

int32_t IffNextChunk(IffGroup* group) {
    // What is left of the current chunk and its pad byte. 64-bit: a chunk
    // cut off by a failure may leave odd sums.
    int64_t rest = int64_t(group->chunkSize) - group->chunkRead + (group->chunkSize & 1);
    int32_t r = IffSkip(group, rest > INT32_MAX ? INT32_MAX : int32_t(rest));
    if (r != Ok) return r;
    group->chunkId = Malformed;
    group->subType = 0;
    group->chunkRead = 0;
    int32_t left = group->groupEnd - group->position;
    if (left == 0) {
        group->chunkSize = 0;
        group->chunkId = EndOfGroup;
        return EndOfGroup;
    }
    if (left < 8) {
        group->chunkSize = left;
        return Malformed;
    }
    uint8_t header[8];
    if (group->file->read(group->file->context, header, 8) == 0) return Malformed;
    group->chunkId = BigEndianLong(header);
    group->chunkSize = BigEndianLong(header + 4);
    if (group->parent == nullptr && group->chunkId != kIdForm && group->chunkId != kIdList &&
        group->chunkId != kIdCat) {
        group->chunkId = NotAnIffFile;
        return NotAnIffFile;
    }
    group->position += 8;
    left -= 8;
    if (group->chunkId <= 0) {
        group->chunkId = Malformed;
        return Malformed;
    }
    if (group->chunkSize < 0 || group->chunkSize > left) {
        group->chunkSize = left;
        group->chunkId = Malformed;
        return Malformed;
    }
    if (IsGroupId(group->chunkId)) {
        uint8_t subType[4];
        int32_t read = IffReadChunk(group, subType, 4);
        if (read != Ok)
            group->chunkId = read;
        else
            group->subType = uint32_t(BigEndianLong(subType));
    }
    return group->chunkId;
}

int32_t IffReadChunk(IffGroup* group, void* buffer, int32_t count) {
    if (count < 0) return BadRequest;
    if (count == 0) return Ok;
    if (count > group->chunkSize - group->chunkRead) return ChunkTooShort;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int32_t piece = count < kReadPiece ? count : kReadPiece;
        if (group->file->read(group->file->context, to, size_t(piece)) == 0) return FormError;
        group->position += piece;
        group->chunkRead += piece;
        to += piece;
        count -= piece;
    }
    return Ok;
}

int32_t IffReadFile(IffStream* file, IffHandlers* handlers) {
    IffGroup context;
    int32_t r = IffOpenFile(file, handlers, &context);
    if (r == Ok) {
        r = IffNextChunk(&context);
        if (r == kIdForm)
            r = handlers->onForm(&context);
        else if (r == kIdList)
            r = handlers->onList(&context);
        else if (r == kIdCat)
            r = handlers->onCat(&context);
        IffCloseGroup(&context);
    }
    if (r > 0) r = NotAnIffFile;
    return r;
}

int32_t IffReadCat(IffGroup* group) {
    IffGroup cat;
    int32_t r = IffOpenGroup(group, &cat);
    if (r != Ok) return r;
    do {
        r = IffNextChunk(&cat);
        if (r == kIdProp)
            r = Malformed;
        else if (r == kIdForm)
            r = cat.handlers->onForm(&cat);
        else if (r == kIdList || r == kIdCat)
            r = cat.handlers->onList(&cat);
    } while (r == Ok);
    IffCloseGroup(&cat);
    if (r > 0) r = Malformed;
    if (r == EndOfGroup) r = Ok;
    return r;
}

int32_t IffIgnoreGroup(IffGroup*) { return Ok; }

int32_t IffNextFormChunk(IffGroup* group) {
    int32_t r = IffNextChunk(group);
    if (r == kIdProp) {
        group->chunkId = Malformed;
        return Malformed;
    }
    return r;
}

int32_t IffNextFormMember(IffGroup* group) {
    int32_t r = IffNextChunk(group);
    if (r == kIdProp)
        r = Malformed;
    else if (r == kIdForm || r == kIdList)
        r = group->handlers->onForm(group);
    else if (r == kIdCat)
        r = group->handlers->onCat(group);
    group->chunkId = r;
    return r;
}

const char* IffStatusName(int32_t value) {
    switch (value) {
        case Ok:
            return "Ok";
        case EndOfGroup:
            return "EndOfGroup";
        case Finished:
            return "Finished";
        case EmptyFile:
            return "EmptyFile";
        case NotAnIffFile:
            return "NotAnIffFile";
        case BadRequest:
            return "BadRequest";
        case FormError:
            return "FormError";
        case ChunkTooShort:
            return "ChunkTooShort";
        case Malformed:
            return "Malformed";
        default:
            break;
    }
    // A few buffers in turn, so that one message may name several ids.
    static char texts[4][8];
    static int turn = 0;
    char* text = texts[turn++ & 3];
    if (value > 0) {
        for (int k = 0; k < 4; k++) {
            char c = char(uint32_t(value) >> (24 - 8 * k));
            text[k] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        text[4] = '\0';
    } else {
        std::memcpy(text, "status?", 8);
    }
    return text;
}
