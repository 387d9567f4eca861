// The IFF group reader over byte arrays: headers, pads, bounds, nesting and
// the standard handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/iff_reader.h"
#include "tools/iff_writer.h"

namespace {

// A walking handler set that writes what it meets: "FORM:TEST(AAAA:3 BBBB:2)".
std::string walk;

int32_t WalkForm(IffGroup* group);

int32_t WalkList(IffGroup* group) {
    walk += std::string(IffStatusName(group->chunkId)) + ":" +
            IffStatusName(int32_t(group->subType)) + "-ignored ";
    return IffIgnoreGroup(group);
}

int32_t WalkCat(IffGroup* group) {
    walk += "CAT:" + std::string(IffStatusName(int32_t(group->subType))) + "(";
    int32_t r = IffReadCat(group);
    walk += ") ";
    return r;
}

int32_t WalkForm(IffGroup* group) {
    walk += std::string(IffStatusName(group->chunkId)) + ":" +
            IffStatusName(int32_t(group->subType)) + "(";
    IffGroup inner;
    int32_t r = IffOpenGroup(group, &inner);
    if (r != Ok) return r;
    for (;;) {
        r = IffNextFormMember(&inner);
        if (r == EndOfGroup) {
            r = Ok;
            break;
        }
        if (r < 0) break;
        if (r > 0 && r != kIdForm && r != kIdList && r != kIdCat)
            walk += std::string(IffStatusName(r)) + ":" + std::to_string(inner.chunkSize) + " ";
        // A "STOP" chunk ends the walk as a finished handler would.
        if (r == IffId("STOP")) {
            r = Finished;
            break;
        }
        // A "TELL" chunk is answered upwards as a plain id.
        if (r == IffId("TELL")) break;
    }
    walk += ") ";
    IffCloseGroup(&inner);
    return r;
}

IffHandlers Walker() {
    IffHandlers handlers;
    handlers.onList = WalkList;
    handlers.onProp = WalkList;
    handlers.onForm = WalkForm;
    handlers.onCat = WalkCat;
    return handlers;
}

IffBytes Bytes(size_t count, uint8_t value = 0xAB) { return IffBytes(count, value); }

IffBytes Join(std::initializer_list<IffBytes> parts) {
    IffBytes out;
    for (const IffBytes& part : parts)
        IffAppend(out, part);
    return out;
}

int32_t ReadWhole(const IffBytes& bytes) {
    walk.clear();
    IffMemoryFile memory{bytes.data(), bytes.size()};
    IffStream stream = IffMemoryStream(&memory);
    IffHandlers handlers = Walker();
    return IffReadFile(&stream, &handlers);
}

struct WalkCase {
    const char* name;
    IffBytes file;
    int32_t answer;
    const char* walked;
};

TEST(IffReader, WalksFilesAsTheRulesSay) {
    IffBytes plain = IffGroupChunk("FORM", "TEST",
                                   Join({IffChunk("AAAA", Bytes(3)), IffChunk("BBBB", Bytes(2))}));
    IffBytes withTail = plain;
    IffAppend(withTail, IffBytes{'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
    // Four bytes of the group left over after its last chunk.
    IffBytes leftover =
        IffGroupChunk("FORM", "TEST", Join({IffChunk("AAAA", Bytes(2)), Bytes(4, 0)}));
    IffBytes sixLeft =
        IffGroupChunk("FORM", "TEST", Join({IffChunk("AAAA", Bytes(2)), Bytes(6, 0)}));
    IffBytes pastGroup = IffGroupChunk(
        "FORM", "TEST", Join({IffRawChunk("AAAA", 100, Bytes(4)), IffChunk("BBBB", Bytes(2))}));
    IffBytes zeroId = IffGroupChunk("FORM", "TEST", Join({IffBytes{0, 0, 0, 0, 0, 0, 0, 0}}));
    IffBytes highId =
        IffGroupChunk("FORM", "TEST", Join({IffBytes{0x80, 'A', 'B', 'C', 0, 0, 0, 0}}));
    IffBytes nested = IffGroupChunk(
        "FORM", "ANIM",
        Join({IffChunk("AAAA", Bytes(1)),
              IffGroupChunk("FORM", "ILBM", IffChunk("BMHD", Bytes(20))),
              IffGroupChunk("LIST", "ILBM", IffChunk("CCCC", Bytes(5))),
              IffGroupChunk("CAT ", "ILBM",
                            IffGroupChunk("FORM", "ILBM", IffChunk("DDDD", Bytes(2)))),
              IffChunk("EEEE", Bytes(0))}));
    IffBytes propInForm =
        IffGroupChunk("FORM", "TEST", IffGroupChunk("PROP", "ILBM", IffChunk("AAAA", Bytes(2))));
    IffBytes cat = IffGroupChunk("CAT ", "    ",
                                 Join({IffGroupChunk("FORM", "ILBM", IffChunk("AAAA", Bytes(2))),
                                       IffGroupChunk("LIST", "ILBM", IffChunk("BBBB", Bytes(2))),
                                       IffGroupChunk("CAT ", "ILBM", IffChunk("CCCC", Bytes(2)))}));
    IffBytes catWithProp = IffGroupChunk(
        "CAT ", "    ", Join({IffGroupChunk("PROP", "ILBM", IffChunk("AAAA", Bytes(2)))}));
    IffBytes catWithChunk = IffGroupChunk("CAT ", "    ", IffChunk("AAAA", Bytes(2)));
    IffBytes catFinished =
        IffGroupChunk("CAT ", "    ",
                      Join({IffGroupChunk("FORM", "ILBM", IffChunk("STOP", Bytes(2))),
                            IffGroupChunk("FORM", "ILBM", IffChunk("AAAA", Bytes(2)))}));
    IffBytes tells = IffGroupChunk("FORM", "TEST", IffChunk("TELL", Bytes(2)));
    IffBytes shortGroup = IffRawChunk("FORM", 2, IffBytes{'A', 'B'});
    IffBytes oddNested =
        IffGroupChunk("FORM", "TEST",
                      Join({IffGroupChunk("FORM", "ILBM", IffChunk("AAAA", Bytes(1))),
                            IffChunk("BBBB", Bytes(2))}));
    // The nested FORM's size made odd: 4 + 9 = 13, its pad byte still in place.
    oddNested[19] = 13;

    const WalkCase cases[] = {
        {"empty file", {}, EmptyFile, ""},
        {"one byte", Bytes(1), NotAnIffFile, ""},
        {"seven bytes", IffBytes{'F', 'O', 'R', 'M', 0, 0, 0}, NotAnIffFile, ""},
        {"not a group at the top", IffChunk("JUNK", Bytes(2)), NotAnIffFile, ""},
        {"PROP at the top", IffGroupChunk("PROP", "ILBM", {}), NotAnIffFile, ""},
        // The id test comes before the size test at the file level.
        {"top-level id with a huge size", IffRawChunk("JUNK", 0x7FFFFFFF, {}), NotAnIffFile, ""},
        {"top-level FORM past the file", IffRawChunk("FORM", 100, IffBytes{'T', 'E', 'S', 'T'}),
         Malformed, ""},
        {"group too short for its sub-type", shortGroup, ChunkTooShort, ""},
        {"odd chunk and its pad", plain, Ok, "FORM:TEST(AAAA:3 BBBB:2 ) "},
        {"data after the first group ignored", withTail, Ok, "FORM:TEST(AAAA:3 BBBB:2 ) "},
        {"four bytes left over", leftover, Malformed, "FORM:TEST(AAAA:2 ) "},
        {"six bytes left over", sixLeft, Malformed, "FORM:TEST(AAAA:2 ) "},
        {"chunk past its group", pastGroup, Malformed, "FORM:TEST() "},
        {"id of zero bytes", zeroId, Malformed, "FORM:TEST() "},
        {"id with the top bit", highId, Malformed, "FORM:TEST() "},
        {"nested groups in a FORM", nested, Ok,
         "FORM:ANIM(AAAA:1 FORM:ILBM(BMHD:20 ) LIST:ILBM(CCCC:5 ) CAT:ILBM(FORM:ILBM(DDDD:2 ) ) "
         "EEEE:0 ) "},
        {"PROP in a FORM", propInForm, Malformed, "FORM:TEST() "},
        {"CAT hands LIST and CAT to onList", cat, Ok,
         "CAT:    (FORM:ILBM(AAAA:2 ) LIST:ILBM-ignored CAT :ILBM-ignored ) "},
        {"PROP in a CAT", catWithProp, Malformed, "CAT:    () "},
        {"plain chunk in a CAT", catWithChunk, Malformed, "CAT:    () "},
        {"Finished ends a CAT at once", catFinished, Finished, "CAT:    (FORM:ILBM(STOP:2 ) ) "},
        {"top-level handler answers an id", tells, NotAnIffFile, "FORM:TEST(TELL:2 ) "},
        {"nested group of odd size", oddNested, Malformed, "FORM:TEST(FORM:ILBM() "},
        {"top-level LIST", IffGroupChunk("LIST", "ILBM", IffChunk("AAAA", Bytes(2))), Ok,
         "LIST:ILBM-ignored "},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t answer = ReadWhole(c.file);
        EXPECT_EQ(answer, c.answer) << IffStatusName(answer);
        EXPECT_EQ(walk, c.walked);
    }
}

// Nesting is bounded, so a file of endless nested groups cannot use up the stack.
TEST(IffReader, DeepNestingIsMalformed) {
    auto nestedForms = [](int levels) {
        IffBytes bytes = IffChunk("AAAA", Bytes(2));
        for (int i = 0; i < levels; i++)
            bytes = IffGroupChunk("FORM", "TEST", bytes);
        return bytes;
    };
    EXPECT_EQ(ReadWhole(nestedForms(40)), Ok);
    EXPECT_EQ(ReadWhole(nestedForms(1000)), Malformed);
}

// A stream over memory that records the reads asked for and can refuse seeks.
struct Recording {
    IffMemoryFile memory;
    std::vector<size_t> reads;
    bool failSeeks = false;
};

size_t RecordingRead(void* context, void* buffer, size_t count) {
    Recording* r = static_cast<Recording*>(context);
    r->reads.push_back(count);
    return IffMemoryStream(&r->memory).read(&r->memory, buffer, count);
}

int RecordingSeek(void* context, long offset, int whence) {
    Recording* r = static_cast<Recording*>(context);
    if (r->failSeeks && whence == DOS_SEEK_CUR) return -1;
    return IffMemoryStream(&r->memory).seek(&r->memory, offset, whence);
}

long RecordingTell(void* context) { return static_cast<Recording*>(context)->memory.position; }

struct Opened {
    Recording recording;
    IffStream stream;
    IffHandlers handlers;
    IffGroup file;
    IffGroup form;

    // Opens the file and its top-level group, whose first chunk is current.
    explicit Opened(const IffBytes& bytes) {
        recording.memory = IffMemoryFile{bytes.data(), bytes.size()};
        stream = IffStream{&recording, RecordingRead, RecordingSeek, RecordingTell};
        EXPECT_EQ(IffOpenFile(&stream, &handlers, &file), Ok);
        EXPECT_EQ(IffNextChunk(&file), kIdForm);
        EXPECT_EQ(IffOpenGroup(&file, &form), Ok);
    }
};

TEST(IffReader, HeaderStepsLeaveTheContextAsTheySay) {
    IffBytes bytes = IffGroupChunk(
        "FORM", "TEST", Join({IffChunk("AAAA", Bytes(3)), IffRawChunk("BBBB", 50, Bytes(10))}));
    Opened o(bytes);
    EXPECT_EQ(o.form.groupEnd, int32_t(bytes.size()));
    EXPECT_EQ(IffNextChunk(&o.form), IffId("AAAA"));
    EXPECT_EQ(o.form.chunkSize, 3);
    EXPECT_EQ(o.form.position, 20);
    // The pad byte is skipped, not counted.
    EXPECT_EQ(IffNextChunk(&o.form), Malformed);
    EXPECT_EQ(o.form.position, 32);
    EXPECT_EQ(o.form.chunkSize, 10); // cut to the bytes left in the group
    EXPECT_EQ(o.form.chunkId, Malformed);

    // A header is taken only when 8 bytes remain.
    IffBytes six = IffGroupChunk("FORM", "TEST", Join({IffChunk("AAAA", Bytes(2)), Bytes(6)}));
    Opened s(six);
    EXPECT_EQ(IffNextChunk(&s.form), IffId("AAAA"));
    EXPECT_EQ(IffNextChunk(&s.form), Malformed);
    EXPECT_EQ(s.form.chunkSize, 6);
    EXPECT_EQ(s.form.position, 22); // nothing of the six read
}

TEST(IffReader, ReadChunkPiecesAndRefusals) {
    IffBytes data(70000);
    for (size_t k = 0; k < data.size(); k++)
        data[k] = uint8_t(k * 7);
    IffBytes bytes = IffGroupChunk("FORM", "TEST", IffChunk("BIGC", data));
    {
        Opened o(bytes);
        ASSERT_EQ(IffNextChunk(&o.form), IffId("BIGC"));
        o.recording.reads.clear();
        long before = o.recording.memory.position;
        std::vector<uint8_t> buffer(70000, 0x5A);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), 0), Ok);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), 70001), ChunkTooShort);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), -1), BadRequest);
        EXPECT_TRUE(o.recording.reads.empty()); // the file was not touched
        EXPECT_EQ(o.recording.memory.position, before);
        EXPECT_EQ(buffer[0], 0x5A);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), 70000), Ok);
        EXPECT_EQ(o.recording.reads, (std::vector<size_t>{32768, 32768, 4464}));
        EXPECT_EQ(buffer, data);
        EXPECT_EQ(o.form.chunkRead, 70000);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), 1), ChunkTooShort);
    }
    {
        // A piece that delivers nothing: the earlier pieces stay read and counted.
        Opened o(bytes);
        ASSERT_EQ(IffNextChunk(&o.form), IffId("BIGC"));
        o.recording.memory.failAfterBytes = 40000;
        std::vector<uint8_t> buffer(70000);
        EXPECT_EQ(IffReadChunk(&o.form, buffer.data(), 70000), FormError);
        EXPECT_EQ(o.form.chunkRead, 32768 * 2);
    }
    {
        // A header that cannot be read, and a skip that cannot be made.
        Opened o(bytes);
        o.recording.memory.failAfterBytes = 0;
        EXPECT_EQ(IffNextChunk(&o.form), Malformed);
        Opened s(bytes);
        ASSERT_EQ(IffNextChunk(&s.form), IffId("BIGC"));
        s.recording.failSeeks = true;
        EXPECT_EQ(IffNextChunk(&s.form), Malformed);
        EXPECT_EQ(s.form.chunkId, IffId("BIGC")); // kept when the skip fails
        EXPECT_EQ(IffSkip(&s.form, 0), Ok);
        EXPECT_EQ(IffSkip(&s.form, -5), Ok);
    }
}

TEST(IffReader, ClosingHandsProgressToTheParent) {
    // A nested group read in part, then closed: the parent's next header
    // lands right after the group and its pad byte.
    IffBytes bytes = IffGroupChunk(
        "FORM", "ANIM",
        Join({IffGroupChunk("FORM", "ILBM",
                            Join({IffChunk("AAAA", Bytes(5)), IffChunk("BBBB", Bytes(9))})),
              IffChunk("CCCC", Bytes(2))}));
    Opened o(bytes);
    ASSERT_EQ(IffNextChunk(&o.form), kIdForm);
    EXPECT_EQ(o.form.subType, uint32_t(IffId("ILBM")));
    EXPECT_EQ(o.form.chunkRead, 4);
    IffGroup inner;
    ASSERT_EQ(IffOpenGroup(&o.form, &inner), Ok);
    ASSERT_EQ(IffNextChunk(&inner), IffId("AAAA"));
    uint8_t two[2];
    EXPECT_EQ(IffReadChunk(&inner, two, 2), Ok);
    EXPECT_EQ(IffCloseGroup(&inner), Ok);
    EXPECT_EQ(o.form.chunkRead, 4 + 8 + 2);
    EXPECT_EQ(IffNextChunk(&o.form), IffId("CCCC"));
    EXPECT_EQ(IffNextChunk(&o.form), EndOfGroup);
    EXPECT_EQ(IffNextChunk(&o.form), EndOfGroup);

    // An odd nested group is refused, but its context is filled in.
    IffBytes odd =
        IffGroupChunk("FORM", "ANIM", IffGroupChunk("FORM", "ILBM", IffChunk("AAAA", Bytes(1))));
    odd[19] = 13;
    Opened p(odd);
    ASSERT_EQ(IffNextChunk(&p.form), kIdForm);
    ASSERT_EQ(IffOpenGroup(&p.form, &inner), Malformed);
    EXPECT_EQ(inner.groupEnd, 12 + 8 + 13);
    EXPECT_EQ(inner.parent, &p.form);
    EXPECT_EQ(IffNextChunk(&inner), IffId("AAAA"));
}

} // namespace
