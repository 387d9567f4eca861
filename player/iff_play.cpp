// IFF ANIM playback: the first picture's plane 0 is decoded straight into
// display memory in mode 0Dh, then each frame's operation-5 delta is read
// whole, waited for and drawn.
#include "player/iff_play.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/ilbm.h"
#include "player/own_rate.h"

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
    uint8_t* pictures[kMaxPictures][8] = {}; // plane p of picture k (only 0 in mode 0Dh)
    int count = 0;                           // pictures in use; 0 until the first such delta
    int next = 0;                            // the one the next delta applies to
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
    int16_t OwnRateBase = 0; // FrameRate at the start: a rate key ends the file's timing
    // Colour (-v): every plane has a buffer of its own, and each picture is
    // put together from them into mode 13h with the file's colours.
    bool Colour = false;
    uint16_t ColourWidth = 0, ColourHeight = 0; // of the first picture
    uint8_t Cmap[768] = {};                     // 8-bit red, green, blue as the file has them
    int CmapColours = 0;
    bool CmapPending = false; // a CMAP of a later frame, shown with that frame
    uint32_t Camg = 0;
};

static IffPlayer Iff;

void IffPlayerReset() { Iff = IffPlayer{}; }

static void ForgetPictures() {
    Iff.Pictures.count = 0;
    Iff.Pictures.next = 0;
}

static void FreePictures() {
    for (auto& picture : Iff.Pictures.pictures)
        for (uint8_t*& plane : picture) {
            if (plane != nullptr) FreeBlock(plane);
            plane = nullptr;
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
        for (int p = 0; p < 8; p++) {
            if (Iff.Bitmap.planes[p] == nullptr || p >= Iff.Bitmap.depth) continue;
            uint8_t*& plane = Iff.Pictures.pictures[k][p];
            if (plane == nullptr) plane = static_cast<uint8_t*>(AllocBlock(kPcDisplayBytes));
            if (plane == nullptr) {
                ForgetPictures();
                return false;
            }
            std::memcpy(plane, Iff.Bitmap.planes[p], kPcDisplayBytes);
        }
    }
    Iff.Pictures.count = count;
    Iff.Pictures.next = 0;
    return true;
}

// The picture delta k applies to (its planes), or null when it goes to the screen.
static uint8_t** PictureForDelta(const Anhd& anhd) {
    int needed = PicturesNeeded(anhd.interleave);
    if (needed == 1 || Iff.Bitmap.planes[0] == nullptr) {
        ForgetPictures();
        return nullptr;
    }
    if (Iff.Pictures.count != needed && !StartPictures(needed)) return nullptr;
    uint8_t** picture = Iff.Pictures.pictures[Iff.Pictures.next];
    Iff.Pictures.next = (Iff.Pictures.next + 1) % Iff.Pictures.count;
    return picture;
}

static void ComposeColour();

static void DrawDelta(bool anhdSeen, const Anhd& anhd, const uint8_t* data, int32_t length) {
    uint8_t operation = anhdSeen ? anhd.operation : 0;
    uint8_t** picture = operation == kByteVertical ? PictureForDelta(anhd) : nullptr;
    if (picture == nullptr) {
        ApplyDelta(operation, data, length, &Iff.Bitmap);
    } else {
        PlaneBitmap earlier = Iff.Bitmap;
        for (int p = 0; p < 8; p++)
            if (earlier.planes[p] != nullptr && p < earlier.depth) earlier.planes[p] = picture[p];
        ApplyDelta(operation, data, length, &earlier);
        for (int p = 0; p < 8; p++)
            if (Iff.Bitmap.planes[p] != nullptr && p < Iff.Bitmap.depth)
                std::memcpy(Iff.Bitmap.planes[p], picture[p], kPcDisplayBytes);
    }
    if (Iff.Colour) ComposeColour();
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
    // In colour every plane's entry counts, 6 and 7 too.
    int planes = Iff.Colour ? 8 : 6;
    for (int i = 0; i < planes; i++) {
        uint32_t offset = 4 * i + 4 <= length ? BigEndianLong(data + 4 * i) : 0;
        if (offset == 0 || i >= bitmap->depth || bitmap->planes[i] == nullptr) continue;
        uint32_t start = offset & 0xFFFF;
        if (start >= uint32_t(length)) continue; // nothing of it lies in the data
        DecodeOp5Plane(data + start, end, bitmap->planes[i], bitmap->bytesPerRow);
    }
}

// ---- Colour ---------------------------------------------------------------

constexpr uint32_t kCamgHalfBright = 0x80;
constexpr uint32_t kCamgHam = 0x800;

// Whether this picture plays in colour: asked for, of 1 to 8 planes, and not
// hold-and-modify (which has no palette picture).
static bool ColourFor(const Bmhd& bmhd) {
    return KinovueColourIff() && bmhd.planeCount >= 1 && bmhd.planeCount <= 8 &&
           (Iff.Camg & kCamgHam) == 0;
}

// ScreenPalette from the CMAP, 6 bits from the top of each 8-bit value; a
// file without one gets a grey ramp over its colours. Extra half-bright
// pictures have their second 32 colours at half the first's brightness.
static void ColourPalette(int planeCount) {
    std::memset(Display.ScreenPalette, 0, kPaletteBytes);
    int colours = 1 << planeCount;
    if (Iff.CmapColours == 0) {
        for (int i = 0; i < colours && colours > 1; i++)
            for (int c = 0; c < 3; c++)
                Display.ScreenPalette[3 * i + c] = uint8_t((i * 255 / (colours - 1)) >> 2);
        return;
    }
    uint8_t full[768] = {};
    std::memcpy(full, Iff.Cmap, 3 * size_t(Iff.CmapColours));
    if ((Iff.Camg & kCamgHalfBright) != 0 && planeCount == 6)
        for (int i = 0; i < 32 * 3; i++)
            full[32 * 3 + i] = uint8_t(full[i] >> 1);
    for (int i = 0; i < 768; i++)
        Display.ScreenPalette[i] = uint8_t(full[i] >> 2);
}

// Every plane gets a buffer of its own; false (nothing kept) when memory runs short.
static bool OpenColourPlanes() {
    for (int p = 0; p < Iff.Bitmap.depth; p++) {
        uint8_t* plane = static_cast<uint8_t*>(AllocBlock(kPlaneWindowBytes));
        if (plane == nullptr) {
            for (int q = 0; q < p; q++) {
                FreeBlock(Iff.Bitmap.planes[q]);
                Iff.Bitmap.planes[q] = nullptr;
            }
            return false;
        }
        std::memset(plane, 0, kPlaneWindowBytes);
        Iff.Bitmap.planes[p] = plane;
    }
    return true;
}

static void CloseColourPlanes() {
    if (!Iff.Colour) return;
    for (int p = 0; p < Iff.Bitmap.depth && p < 8; p++) {
        if (Iff.Bitmap.planes[p] != nullptr) FreeBlock(Iff.Bitmap.planes[p]);
        Iff.Bitmap.planes[p] = nullptr;
    }
    Iff.Colour = false;
}

// The mode-13h screen from the planes: each pixel's bits, plane 0 the
// lowest. A picture narrower or lower than the screen is centred; a wider or
// taller one is cut to its middle, never wrapped into the next row.
static void ComposeColour() {
    uint8_t* screen = DisplayMemory();
    const PlaneBitmap& bitmap = Iff.Bitmap;
    int width = Iff.ColourWidth, height = std::min<int>(Iff.ColourHeight, bitmap.rows);
    int columns = std::min(width, 320), rows = std::min(height, 200);
    int toX = (320 - columns) / 2, toY = (200 - rows) / 2;
    int fromX = (width - columns) / 2, fromY = (height - rows) / 2;
    for (int y = 0; y < rows; y++) {
        uint16_t row = uint16_t((fromY + y) * bitmap.bytesPerRow);
        uint8_t* out = screen + (toY + y) * 320 + toX;
        for (int x = 0; x < columns; x++) {
            int sx = fromX + x;
            uint16_t at = uint16_t(row + (sx >> 3));
            int shift = 7 - (sx & 7);
            uint8_t index = 0;
            for (int p = 0; p < bitmap.depth; p++)
                index = uint8_t(index | ((bitmap.planes[p][at] >> shift) & 1) << p);
            out[x] = index;
        }
    }
    if (Iff.CmapPending) {
        Iff.CmapPending = false;
        ColourPalette(bitmap.depth);
        LoadPalette();
    }
}

// The first picture's screen in colour: every plane, mode 13h, the colours.
static bool OpenColourScreen(const Bmhd& bmhd) {
    InitPlaneBitmap(&Iff.Bitmap, int16_t(bmhd.width), bmhd.height, bmhd.planeCount);
    if (!OpenColourPlanes()) return false;
    Iff.Colour = true;
    Iff.ColourWidth = bmhd.width;
    Iff.ColourHeight = bmhd.height;
    SetVideoMode(0x13);
    ColourPalette(bmhd.planeCount);
    Iff.CmapPending = false;
    ResetFrameClock();
    LoadPalette();
    return true;
}

// -a: a frame waits for the time its ANHD gives, in jiffies (1/60 s), until
// a rate key changes FrameRate.
static void TimeFrame(bool anhdSeen, const Anhd& anhd) {
    if (!KinovueOwnRate() || !anhdSeen || Playback.FrameRate != Iff.OwnRateBase) return;
    uint32_t jiffies = BigEndianLong(anhd.rest + 12);
    if (jiffies > 0 && jiffies <= 60 * 60) Playback.NextFramePeriod = JiffyPeriod(jiffies);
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
            if (r >= 0) Iff.Camg = BigEndianLong(camg);
        } else if (r == kIdCrng) {
            Crng crng;
            r = IffReadChunk(&inner, &crng, sizeof(crng));
        } else if (r == kIdCmap) {
            // In mode 0Dh the file's colours are not used: plane 0 is shown
            // black on white. In colour they are the palette.
            if (KinovueColourIff()) {
                int32_t size = std::min<int32_t>(inner.chunkSize, 768);
                uint8_t cmap[768] = {};
                r = IffReadChunk(&inner, cmap, size);
                if (r >= 0) {
                    std::memcpy(Iff.Cmap, cmap, sizeof cmap);
                    Iff.CmapColours = size / 3;
                    Iff.CmapPending = Iff.Colour;
                }
            }
        } else if (r == kIdBody) {
            if (!local.headerSeen) return FormError;
            if (Iff.Bitmap.planes[0] == nullptr && ColourFor(local.bmhd) &&
                !OpenColourScreen(local.bmhd))
                return BadRequest;
            if (Iff.Bitmap.planes[0] == nullptr) {
                InitPlaneBitmap(&Iff.Bitmap, int16_t(local.bmhd.width), local.bmhd.height,
                                local.bmhd.planeCount);
                int opened = OpenPlanarScreen(&Iff.Bitmap);
                LoadPalette();
                if (!opened) return BadRequest;
            }
            // In colour a mask plane after each row's planes is read and
            // dropped, so the picture's own planes are the ones shown.
            Bmhd body = local.bmhd;
            if (Iff.Colour && body.masking == 1) body.planeCount = uint8_t(body.planeCount + 1);
            r = IlbmReadBody(&inner, &Iff.Bitmap, &body, Iff.BodyBuffer, kBodyBufferBytes);
            if (Iff.Colour) ComposeColour();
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
                    TimeFrame(anhdSeen, anhd);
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
    Iff.OwnRateBase = Playback.FrameRate;
    Iff.CmapColours = 0;
    Iff.CmapPending = false;
    Iff.Camg = 0;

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
    CloseColourPlanes();
    ClearPlaneSlots(&Iff.Bitmap);
    // A picture of 0 planes leaves a depth of 0, for which the slots above
    // keep display memory; the next animation must set its screen up again.
    Iff.Bitmap.planes[0] = nullptr;
    FreePictures();
    PcDecoderReturned();
    return 1;
}
