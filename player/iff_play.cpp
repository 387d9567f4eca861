// IFF ANIM playback: the first picture's plane 0 is decoded straight into
// display memory in mode 0Dh, then each frame's operation-5 delta is read
// whole, waited for and drawn.
#include "player/iff_play.h"

#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/ilbm.h"

constexpr int32_t kIdAnhd = IffId("ANHD");
constexpr int32_t kIdCamg = IffId("CAMG");
constexpr int32_t kIdCrng = IffId("CRNG");
constexpr int32_t kIdCmap = IffId("CMAP");
constexpr int32_t kIdDlta = IffId("DLTA");

constexpr uint32_t kBodyBufferBytes = 512;
constexpr int kRowOffsetCount = 600;
constexpr uint8_t kByteVertical = 5;
constexpr int kMaxPictures = 8;

// The picture state shared by the frames of one animation.
struct IffPlayState {
    bool headerSeen = false; // a BMHD or an ANHD has been read
    Bmhd bmhd = {};          // the picture header in force
};

// The handler set, with the client's state after its four slots.
struct IffPlayHandlers {
    IffHandlers slots;
    IffPlayState state;
};

// The 40-byte ANHD as stored; only the operation and the interleave count.
struct Anhd {
    uint8_t operation;
    uint8_t mask;
    uint8_t rest[16];
    uint8_t interleave; // which earlier frame the delta applies to: 0 two back
    uint8_t more[21];
};
static_assert(sizeof(Anhd) == 40, "ANHD is read as stored");

struct Crng {
    uint16_t pad;
    uint16_t rate;
    uint16_t flags;
    uint8_t low;
    uint8_t high;
};
static_assert(sizeof(Crng) == 8, "CRNG is read as stored");

// Deltas that apply to a frame further back than the previous one need the
// earlier pictures of plane 0: with n of them, picture k mod n holds frame
// k - n when delta k arrives; it is updated and then shown.
struct DeltaPictures {
    uint8_t* pictures[kMaxPictures] = {};
    int count = 0; // pictures in use; 0 until the first such delta
    int next = 0;  // the one the next delta applies to
};

// Everything the IFF player keeps; a fresh one is the state at program start.
// The picture header in the handlers' state outlives a call until a new
// picture is decoded.
struct IffPlayer {
    IffPlayHandlers Handlers;
    PlaneBitmap Bitmap;            // slot 0 is display memory from the first BODY on
    uint8_t* BodyBuffer = nullptr; // IlbmReadBody's work buffer, for one call
    bool IffAbort = false;         // a stop was asked for in this call
    uint16_t RowOffsets[kRowOffsetCount] = {};
    DeltaPictures Pictures;
};

static IffPlayer Iff;

void IffPlayerReset() { Iff = IffPlayer{}; }

static void ForgetPictures() {
    Iff.Pictures.count = 0;
    Iff.Pictures.next = 0;
}

static void FreePictures() {
    for (uint8_t*& picture : Iff.Pictures.pictures) {
        if (picture != nullptr) FreeBlock(picture);
        picture = nullptr;
    }
    ForgetPictures();
}

// How many pictures a delta needs, 1 for the screen alone.
static int PicturesNeeded(uint8_t interleave) {
    if (interleave == 0) return 2;
    if (interleave > kMaxPictures) return 1;
    return interleave;
}

// Starts the pictures over from what the screen shows; false when memory
// runs short (the delta then goes to the screen).
static bool StartPictures(int count) {
    for (int k = 0; k < count; k++) {
        if (Iff.Pictures.pictures[k] == nullptr)
            Iff.Pictures.pictures[k] = static_cast<uint8_t*>(AllocBlock(kPcDisplayBytes));
        if (Iff.Pictures.pictures[k] == nullptr) {
            ForgetPictures();
            return false;
        }
        std::memcpy(Iff.Pictures.pictures[k], Iff.Bitmap.planes[0], kPcDisplayBytes);
    }
    Iff.Pictures.count = count;
    Iff.Pictures.next = 0;
    return true;
}

// The picture delta k applies to, or null when it goes to the screen.
static uint8_t* PictureForDelta(const Anhd& anhd) {
    int needed = PicturesNeeded(anhd.interleave);
    if (needed == 1 || Iff.Bitmap.planes[0] == nullptr) {
        ForgetPictures();
        return nullptr;
    }
    if (Iff.Pictures.count != needed && !StartPictures(needed)) return nullptr;
    uint8_t* picture = Iff.Pictures.pictures[Iff.Pictures.next];
    Iff.Pictures.next = (Iff.Pictures.next + 1) % Iff.Pictures.count;
    return picture;
}

static void DrawDelta(bool anhdSeen, const Anhd& anhd, const uint8_t* data, int32_t length) {
    uint8_t operation = anhdSeen ? anhd.operation : 0;
    uint8_t* picture = operation == kByteVertical ? PictureForDelta(anhd) : nullptr;
    if (picture == nullptr) {
        ApplyDelta(operation, data, length, &Iff.Bitmap);
        return;
    }
    PlaneBitmap earlier = Iff.Bitmap;
    earlier.planes[0] = picture;
    ApplyDelta(operation, data, length, &earlier);
    std::memcpy(Iff.Bitmap.planes[0], picture, kPcDisplayBytes);
}

static uint32_t BigEndianLong(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    SwapLong(&value);
    return value;
}

void DecodeOp5Plane(const uint8_t* source, const uint8_t* end, uint8_t* plane,
                    uint16_t bytesPerRow) {
    const uint8_t* s = source;
    for (uint16_t x = 0; x < bytesPerRow; x++) {
        uint16_t position = x;
        if (s >= end) return;
        unsigned opCount = *s++;
        while (opCount-- > 0) {
            if (s >= end) return;
            unsigned op = *s++;
            if (op == 0) {
                if (end - s < 2) return;
                unsigned n = s[0];
                uint8_t value = s[1];
                s += 2;
                while (n-- > 0) {
                    plane[position] = value;
                    position = uint16_t(position + bytesPerRow);
                }
            } else if (op < 128) {
                position = uint16_t(position + Iff.RowOffsets[op]);
            } else {
                unsigned n = op - 128;
                bool cut = unsigned(end - s) < n;
                if (cut) n = unsigned(end - s);
                while (n-- > 0) {
                    plane[position] = *s++;
                    position = uint16_t(position + bytesPerRow);
                }
                if (cut) return;
            }
        }
    }
}

void ApplyDelta(uint8_t operation, const uint8_t* data, int32_t length, PlaneBitmap* bitmap) {
    if (operation != kByteVertical) return;
    for (int r = 0; r < kRowOffsetCount; r++)
        Iff.RowOffsets[r] = uint16_t(r * bitmap->bytesPerRow);
    const uint8_t* end = data + length;
    for (int i = 0; i < 6; i++) {
        uint32_t offset = 4 * i + 4 <= length ? BigEndianLong(data + 4 * i) : 0;
        if (offset == 0 || i >= bitmap->depth || bitmap->planes[i] == nullptr) continue;
        uint32_t start = offset & 0xFFFF;
        if (start >= uint32_t(length)) continue; // nothing of it lies in the data
        DecodeOp5Plane(data + start, end, bitmap->planes[i], bitmap->bytesPerRow);
    }
}

// A FORM other than ILBM: its members in turn, a completed frame going on.
static int32_t ReadContainer(IffGroup* group) {
    IffGroup inner;
    IffOpenGroup(group, &inner);
    int32_t r;
    do {
        r = IffNextFormMember(&inner);
        if (r == Finished) r = Ok;
    } while (r >= 0 && !Iff.IffAbort);
    if (r == EndOfGroup) r = Finished;
    // After a stop a CAT around this group must not go on to its next member.
    if (Iff.IffAbort && r >= 0) r = Finished;
    IffCloseGroup(&inner);
    return r;
}

// One picture or frame.
static int32_t ReadPicture(IffGroup* group) {
    IffPlayHandlers* handlers = reinterpret_cast<IffPlayHandlers*>(group->handlers);
    IffPlayState local = handlers->state;
    Anhd anhd = {};
    bool anhdSeen = false;
    IffGroup inner;
    IffOpenGroup(group, &inner);
    int32_t r;
    do {
        if (PollInput() != 0) {
            Iff.IffAbort = true;
            IffCloseGroup(&inner);
            return Finished;
        }
        r = IffNextFormChunk(&inner);
        if (r == EndOfGroup) {
            r = Finished;
        } else if (r == kIdBmhd) {
            local.headerSeen = true;
            r = IffReadChunk(&inner, &local.bmhd, sizeof(Bmhd));
            SwapBmhd(&local.bmhd);
        } else if (r == kIdAnhd) {
            local.headerSeen = true;
            r = IffReadChunk(&inner, &anhd, sizeof(Anhd));
            anhdSeen = true;
        } else if (r == kIdCamg) {
            uint8_t camg[4];
            r = IffReadChunk(&inner, camg, sizeof(camg));
        } else if (r == kIdCrng) {
            Crng crng;
            r = IffReadChunk(&inner, &crng, sizeof(crng));
        } else if (r == kIdCmap) {
            // The file's colours are not used: plane 0 is shown black on white.
        } else if (r == kIdBody) {
            if (!local.headerSeen) return FormError;
            if (Iff.Bitmap.planes[0] == nullptr) {
                InitPlaneBitmap(&Iff.Bitmap, int16_t(local.bmhd.width), local.bmhd.height,
                                local.bmhd.planeCount);
                int opened = OpenPlanarScreen(&Iff.Bitmap);
                LoadPalette();
                if (!opened) return BadRequest;
            }
            r = IlbmReadBody(&inner, &Iff.Bitmap, &local.bmhd, Iff.BodyBuffer, kBodyBufferBytes);
            if (r != Ok) return r;
            CountFrameShown();
            handlers->state = local;
            // A new full picture: deltas further back start from it again.
            ForgetPictures();
        } else if (r == kIdDlta) {
            int32_t length = inner.chunkSize;
            if (length == 0) {
                // Nothing to draw, but it is a frame: later deltas count it.
                if (anhdSeen && anhd.operation == kByteVertical) PictureForDelta(anhd);
            } else {
                uint8_t* data = static_cast<uint8_t*>(AllocBlock(uint32_t(length)));
                if (data == nullptr) {
                    r = EndOfGroup;
                } else {
                    IffReadChunk(&inner, data, length);
                    CountFrameShown();
                    WaitNextFrame();
                    DrawDelta(anhdSeen, anhd, data, length);
                    FreeBlock(data);
                }
            }
        }
    } while (r >= 0);
    if (r == Finished) {
        IffCloseGroup(&inner);
        return Finished;
    }
    return r;
}

int32_t IffFormHandler(IffGroup* group) {
    if (group->subType == uint32_t(kIdIlbm)) return ReadPicture(group);
    return ReadContainer(group);
}

int16_t PlayIffFile(DosFile* file, int16_t loops, int fades) {
    bool forever = loops == 0;
    Iff.Handlers.slots.onList = IffIgnoreGroup;
    Iff.Handlers.slots.onProp = IffIgnoreGroup;
    Iff.Handlers.slots.onForm = IffFormHandler;
    Iff.Handlers.slots.onCat = IffReadCat;
    Iff.Handlers.state.headerSeen = false;
    Iff.IffAbort = false;

    Iff.BodyBuffer = static_cast<uint8_t*>(AllocBlock(kBodyBufferBytes));
    if (Iff.BodyBuffer == nullptr) {
        PcDecoderReturned();
        return 0;
    }

    IffStream stream = IffDosStream(file);
    uint16_t passes = uint16_t(loops);
    for (uint32_t pass = 0; forever || pass < passes; pass++) {
        if (pass > 0) DosSeek(file, 0, DOS_SEEK_SET);
        uint32_t shown = Playback.FramesShown;
        int32_t r = IffReadFile(&stream, &Iff.Handlers.slots);
        if (r != Finished || Iff.IffAbort) break;
        // A pass that showed nothing (a picture of another kind, a sound,
        // an empty animation) would show nothing again, without a poll.
        if (Playback.FramesShown == shown) break;
    }

    if (fades) FadeOut();
    FreeBlock(Iff.BodyBuffer);
    Iff.BodyBuffer = nullptr;
    ClearPlaneSlots(&Iff.Bitmap);
    // A picture of 0 planes leaves a depth of 0, for which the slots above
    // keep display memory; the next animation must set its screen up again.
    Iff.Bitmap.planes[0] = nullptr;
    FreePictures();
    PcDecoderReturned();
    return 1;
}
