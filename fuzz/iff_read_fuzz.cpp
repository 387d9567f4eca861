// Fuzz target: IffReadFile over bytes in memory with a handler set that
// walks every group, reads parts of chunks and closes what it opens.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/iff_reader.h"

static int32_t Walk(IffGroup* group);

static IffHandlers handlers = {Walk, Walk, Walk, IffReadCat};

// Opens the group, reads some bytes of each plain chunk (how many from the
// chunk's first byte), hands nested groups on, and closes it again.
static int32_t Walk(IffGroup* group) {
    IffGroup inner;
    int32_t r = IffOpenGroup(group, &inner);
    if (r != Ok) return r;
    bool form = group->chunkId == kIdForm;
    std::vector<uint8_t> buffer;
    do {
        r = form ? IffNextFormMember(&inner) : IffNextChunk(&inner);
        if (r > 0 && !form && (r == kIdForm || r == kIdList || r == kIdCat || r == kIdProp))
            r = Walk(&inner);
        else if (r > 0 && inner.chunkSize > 0) {
            uint8_t first = 0;
            r = IffReadChunk(&inner, &first, 1);
            if (r == Ok) {
                int32_t more = first * 3 - 64; // also past the chunk's end, or negative
                if (more > 0) buffer.resize(size_t(more));
                r = IffReadChunk(&inner, buffer.data(), more);
                if (r == ChunkTooShort || r == BadRequest) r = Ok;
                if (first == 0xFF) r = Finished;
            }
        }
    } while (r >= 0);
    IffCloseGroup(&inner);
    return r == EndOfGroup ? Ok : r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IffMemoryFile memory{data, size};
    IffStream stream = IffMemoryStream(&memory);
    IffReadFile(&stream, &handlers);
    return 0;
}
