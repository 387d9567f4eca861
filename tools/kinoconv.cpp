#include "tools/kinoconv.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/dos/dos.h"
#include "platform/pc/driver.h"
#include "platform/pc/headless.h"
#include "platform/pc/headless/capture.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/signals.h"
#include "player/control.h"
#include "player/display.h"
#include "player/lpf.h"
#include "player/own_rate.h"
#include "player/playlist.h"

namespace {

constexpr uint32_t kKindLpf = 0x4C504620;  // "LPF "
constexpr uint32_t kKindForm = 0x464F524D; // "FORM"

bool EndsWith(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    std::string end = text.substr(text.size() - tail.size());
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

// What the capture hands over while the player runs: the frame before is
// finished (its duration known) when the next one arrives.
struct Collector {
    const KinoconvOptions* options = nullptr;
    void (*sink)(void*, const KinoconvFrame&) = nullptr;
    void* context = nullptr;
    KinoconvFrame pending; // shown, its end not yet known
    bool havePending = false;
    long next = 0;     // number of the next frame shown
    bool done = false; // past --to: the rest of the run is not written
    uint32_t period = 0;
};

bool SamePicture(const KinoconvFrame& a, const uint8_t* indices, const uint8_t* dac, uint8_t mode) {
    return a.mode == mode && std::memcmp(a.indices.data(), indices, kPcPicturePixels) == 0 &&
           std::memcmp(a.dac.data(), dac, kPcDacBytes) == 0;
}

void Hand(Collector& c, uint32_t end) {
    if (!c.havePending) return;
    c.havePending = false;
    c.pending.duration = end - c.pending.start;
    if (c.pending.number < c.options->from) return;
    if (c.options->to >= 0 && c.pending.number > c.options->to) return;
    c.sink(c.context, c.pending);
}

uint8_t gIndices[kPcPicturePixels];

void OnFrame(void* context, uint32_t time, const PcMachine& machine, bool returned) {
    Collector& c = *static_cast<Collector*>(context);
    if (c.done) return;
    // Text mode has no picture to write.
    if (!PcMachinePicture(machine, gIndices)) return;
    // A decoder's return shows again what its last wait showed (an IFF
    // animation's last delta is new there).
    if (returned && c.havePending && SamePicture(c.pending, gIndices, machine.dac, machine.mode))
        return;
    Hand(c, time);
    if (c.options->to >= 0 && c.next > c.options->to) {
        // Enough: the player is asked to stop at its next poll.
        c.done = true;
        const uint8_t q = 'q';
        PcKeyPush(PcTheMachine().keys, &q, 1);
        return;
    }
    c.pending.number = c.next++;
    c.pending.start = time;
    c.pending.mode = machine.mode;
    c.pending.indices.assign(gIndices, gIndices + kPcPicturePixels);
    c.pending.dac.assign(machine.dac, machine.dac + kPcDacBytes);
    c.havePending = true;
}

// The kind of the file, or 0 when it cannot be opened; with its own rate.
uint32_t KindOf(const std::string& in, int16_t* headerRate = nullptr) {
    DosFile* file = DosOpen(in.c_str(), "rb");
    if (file == nullptr && in.find('.') == std::string::npos)
        file = DosOpen((in + ".anm").c_str(), "rb");
    if (file == nullptr) return 0;
    uint32_t kind = ReadLongBE(file);
    if (headerRate != nullptr) *headerRate = kind == kKindLpf ? LpfHeaderRate(file) : 0;
    DosClose(file);
    return kind == 0 ? 1 : kind;
}

// The period the constant-rate outputs count in: the rate asked for, else
// an LPF file's own, else a jiffy for IFF files (their frames are timed in
// jiffies), else the player's default.
uint32_t StreamPeriod(const KinoconvOptions& options) {
    if (options.rate != 0) return KinoconvPeriod(options.rate);
    int16_t headerRate = 0;
    uint32_t kind = KindOf(options.in, &headerRate);
    if (kind == kKindLpf && headerRate > 0) return KinoconvPeriod(headerRate);
    if (kind == kKindForm) return JiffyPeriod(1);
    return KinoconvPeriod(15);
}

// ---- Writers --------------------------------------------------------------

struct Writer {
    long frames = 0;     // handed over so far
    bool failed = false; // nothing of it may replace the target
    virtual ~Writer() = default;
    virtual bool Frame(const KinoconvFrame& frame) = 0;
    virtual bool Finish() = 0;
};

void ScaleDac(const std::vector<uint8_t>& dac, GifColorType* colours) {
    for (unsigned i = 0; i < 256; i++) {
        const uint8_t* v = dac.data() + 3 * i;
        colours[i].Red = uint8_t((v[0] << 2) | (v[0] >> 4));
        colours[i].Green = uint8_t((v[1] << 2) | (v[1] >> 4));
        colours[i].Blue = uint8_t((v[2] << 2) | (v[2] >> 4));
    }
}

// Centiseconds since the first frame, rounded from the exact time, so that
// delays add up without drift.
long Centiseconds(uint64_t units) {
    return long((units * kPcUnitsPerTick * 100 * 2 + kPcTimerHz) / (2ull * kPcTimerHz));
}

struct GifWriter : Writer {
    std::string path, temporary;
    GifFileType* gif = nullptr;
    bool started = false;
    std::vector<uint8_t> canvas; // indices as the last frame left them
    std::vector<uint8_t> canvasDac;
    std::vector<uint8_t> globalDac;
    uint32_t origin = 0;
    uint64_t elapsed = 0; // units from the first frame's start to this one's

    bool Open() {
        // Written beside the target and renamed at the end, so that a failed
        // conversion leaves an existing file as it was.
        temporary = path + ".part";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        int error = 0;
        gif = EGifOpenFileHandle(fd, &error);
        if (gif == nullptr) {
            close(fd);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
        EGifSetGifVersion(gif, true);
        return true;
    }

    bool Start(const KinoconvFrame& frame) {
        GifColorType colours[256];
        ScaleDac(frame.dac, colours);
        ColorMapObject* map = GifMakeMapObject(256, colours);
        bool ok = map != nullptr &&
                  EGifPutScreenDesc(gif, kPcPictureWidth, kPcPictureHeight, 8, 0, map) == GIF_OK;
        GifFreeMapObject(map);
        // The animation repeats for ever, as a lone file does in the player.
        static const uint8_t kNetscape[] = "NETSCAPE2.0";
        static const uint8_t kLoop[3] = {1, 0, 0};
        ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, kNetscape) == GIF_OK &&
             EGifPutExtensionBlock(gif, 3, kLoop) == GIF_OK &&
             EGifPutExtensionTrailer(gif) == GIF_OK;
        globalDac = frame.dac;
        origin = frame.start;
        started = true;
        return ok;
    }

    // A frame that shows what the one before showed only makes that one
    // stay longer: frames are held back one, to learn their whole delay.
    KinoconvFrame held;
    bool holding = false;

    bool Frame(const KinoconvFrame& frame) override {
        if (holding && held.indices == frame.indices && held.dac == frame.dac) {
            held.duration += frame.duration;
            return !failed;
        }
        bool ok = !holding || Put(held);
        held = frame;
        holding = true;
        return ok;
    }

    bool Put(const KinoconvFrame& frame) {
        if (failed) return false;
        if (!started && !Start(frame)) return !(failed = true);
        // Only what changed is stored; a change of colours redraws everything.
        int left = 0, top = 0, right = kPcPictureWidth - 1, bottom = kPcPictureHeight - 1;
        bool full = canvas.empty() || frame.dac != canvasDac;
        if (!full) {
            left = kPcPictureWidth;
            top = kPcPictureHeight;
            right = bottom = -1;
            for (int y = 0; y < int(kPcPictureHeight); y++) {
                const uint8_t* a = canvas.data() + y * kPcPictureWidth;
                const uint8_t* b = frame.indices.data() + y * kPcPictureWidth;
                if (std::memcmp(a, b, kPcPictureWidth) == 0) continue;
                top = std::min(top, y);
                bottom = y;
                for (int x = 0; x < int(kPcPictureWidth); x++) {
                    if (a[x] == b[x]) continue;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            if (bottom < 0) left = right = top = bottom = 0; // the same picture: one pixel
        }
        uint64_t start = uint64_t(uint32_t(frame.start - origin));
        uint64_t end = start + frame.duration;
        long delay = Centiseconds(end) - Centiseconds(start);
        GraphicsControlBlock control = {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = int(std::clamp<long>(delay, 0, 65535));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
        ColorMapObject* map = nullptr;
        if (frame.dac != globalDac) {
            GifColorType colours[256];
            ScaleDac(frame.dac, colours);
            map = GifMakeMapObject(256, colours);
            ok = ok && map != nullptr;
        }
        int width = right - left + 1, height = bottom - top + 1;
        ok = ok && EGifPutImageDesc(gif, left, top, width, height, false, map) == GIF_OK;
        GifFreeMapObject(map);
        std::vector<GifPixelType> row(static_cast<size_t>(width), 0);
        for (int y = top; ok && y <= bottom; y++) {
            std::memcpy(row.data(), frame.indices.data() + y * kPcPictureWidth + left,
                        size_t(width));
            ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
        }
        canvas = frame.indices;
        canvasDac = frame.dac;
        if (!ok) failed = true;
        return ok;
    }

    bool Finish() override {
        if (holding) Put(held);
        holding = false;
        int error = 0;
        bool ok = !failed && started;
        if (gif != nullptr && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
        gif = nullptr;
        std::error_code ignored;
        if (ok) {
            std::filesystem::rename(temporary, path, ignored);
            ok = !ignored;
        }
        if (!ok) std::filesystem::remove(temporary, ignored);
        return ok;
    }

    ~GifWriter() override {
        if (gif != nullptr) {
            int error = 0;
            EGifCloseFile(gif, &error);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
    }
};

struct PngWriter : Writer {
    std::string pattern;
    PcMachine machine;
    bool Frame(const KinoconvFrame& frame) override {
        // The pattern's one %d takes the frame number; nothing else in it is
        // a format directive.
        size_t at = pattern.find("%d");
        std::string name =
            pattern.substr(0, at) + std::to_string(frame.number) + pattern.substr(at + 2);
        machine.mode = 0x13;
        std::memcpy(machine.memory, frame.indices.data(), kPcPicturePixels);
        std::memcpy(machine.dac, frame.dac.data(), kPcDacBytes);
        if (!PcWritePng(name, machine)) failed = true;
        return !failed;
    }
    bool Finish() override { return !failed; }
};

// Frames repeated to the constant rate of the period.
struct StreamWriter : Writer {
    FILE* out = nullptr;
    // A named file is written beside the target and renamed at the end, so
    // that a failed conversion leaves an existing file as it was.
    std::string path, temporary;
    bool ownFile = false;
    bool onStdout = false; // out is a copy of standard output, which stands in for it meanwhile
    bool y4m = false;
    uint32_t period = 1;
    bool started = false;
    uint32_t origin = 0;
    long written = 0; // output frames so far
    std::vector<uint8_t> plane;

    bool Frame(const KinoconvFrame& frame) override {
        if (failed) return false;
        if (!started) {
            started = true;
            origin = frame.start;
            if (y4m && std::fprintf(out, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C444\n", kPcPictureWidth,
                                    kPcPictureHeight, kPcTimerHz, period * kPcUnitsPerTick) < 0)
                return !(failed = true);
        }
        uint64_t end = uint64_t(uint32_t(frame.start - origin)) + frame.duration;
        long until = long((end + period / 2) / period);
        if (until <= written) until = written + 1; // every frame shows at least once
        std::vector<uint8_t> rgb = KinoconvRgb(frame);
        if (y4m) Convert(rgb);
        for (; written < until; written++) {
            if (y4m && std::fputs("FRAME\n", out) < 0) return !(failed = true);
            const std::vector<uint8_t>& bytes = y4m ? plane : rgb;
            if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
                return !(failed = true);
        }
        return true;
    }

    // BT.601 limited range, three full planes.
    void Convert(const std::vector<uint8_t>& rgb) {
        plane.resize(kPcPicturePixels * 3);
        for (unsigned i = 0; i < kPcPicturePixels; i++) {
            int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
            plane[i] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            plane[kPcPicturePixels + i] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            plane[2 * kPcPicturePixels + i] =
                uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }

    bool Finish() override {
        bool ok = !failed && std::fflush(out) == 0;
        if (onStdout) {
            // Standard output is the frames' again.
            std::fflush(stdout);
            dup2(fileno(out), 1);
        }
        if (ownFile && std::fclose(out) != 0) ok = false;
        out = nullptr;
        if (!temporary.empty()) {
            std::error_code ignored;
            if (ok) {
                std::filesystem::rename(temporary, path, ignored);
                ok = !ignored;
            }
            if (!ok) std::filesystem::remove(temporary, ignored);
        }
        return ok;
    }
};

void ToWriter(void* context, const KinoconvFrame& frame) {
    Writer* writer = static_cast<Writer*>(context);
    writer->frames++;
    writer->Frame(frame);
}

} // namespace

uint32_t KinoconvPeriod(int16_t rate) {
    int16_t r = rate < 1 ? int16_t(1) : rate;
    return uint32_t(4608 / r);
}

bool KinoconvFormatOf(const std::string& out, KinoconvFormat& format) {
    if (out == "-") {
        format = KinoconvFormat::Raw;
        return true;
    }
    if (EndsWith(out, ".gif")) {
        format = KinoconvFormat::Gif;
        return true;
    }
    if (EndsWith(out, ".y4m")) {
        format = KinoconvFormat::Y4m;
        return true;
    }
    size_t at = out.find("%d");
    if (EndsWith(out, ".png") && at != std::string::npos &&
        out.find('%', at + 1) == std::string::npos) {
        format = KinoconvFormat::Png;
        return true;
    }
    return false;
}

std::vector<uint8_t> KinoconvRgb(const KinoconvFrame& frame) {
    std::vector<uint8_t> rgb(kPcPicturePixels * 3);
    uint8_t scaled[kPcDacBytes];
    for (unsigned i = 0; i < kPcDacBytes; i++)
        scaled[i] = uint8_t((frame.dac[i] << 2) | (frame.dac[i] >> 4));
    for (unsigned i = 0; i < kPcPicturePixels; i++)
        std::memcpy(&rgb[3 * i], scaled + 3 * frame.indices[i], 3);
    return rgb;
}

int KinoconvPlay(const KinoconvOptions& options,
                 void (*sink)(void* context, const KinoconvFrame& frame), void* context,
                 std::string* error) {
    uint32_t kind = KindOf(options.in);
    if (kind == 0) {
        if (error) *error = "cannot open " + options.in;
        return 1;
    }
    if (kind != kKindLpf && kind != kKindForm) {
        if (error) *error = options.in + " is not an LPF or IFF animation";
        return 1;
    }
    Collector collector;
    collector.options = &options;
    collector.sink = sink;
    collector.context = context;
    PcHeadlessOptions headless;
    headless.log = false;
    headless.onFrame = OnFrame;
    headless.frameContext = &collector;
    PcHeadlessUse(headless);
    if (!KinovueOpen(options.rate == 0 ? int16_t(15) : options.rate)) {
        if (error) *error = "cannot start the player";
        PcHeadlessRelease();
        return 2;
    }
    KinovueSetProgramName("kinoconv");
    KinovueSetOwnRate(options.rate == 0);
    KinovueSetColourIff(options.colourIff);
    PlayFile(options.in.c_str(), options.passes < 1 ? int16_t(1) : options.passes, 0);
    // The player has said why the file could not be played.
    bool unplayable = KinovueNameFailed();
    // A signal stops the player as Q does; what it played so far is not
    // the whole file.
    bool interrupted = PcStopSignalled();
    // The last picture stays for one period of the rate it was shown at.
    Hand(collector, collector.pending.start + KinoconvPeriod(Playback.FrameRate));
    RestoreTextMode();
    KinovueSetOwnRate(false);
    KinovueSetColourIff(false);
    KinovueClose();
    PcHeadlessRelease();
    if (unplayable) {
        if (error) error->clear();
        return 1;
    }
    if (interrupted) {
        if (error) *error = "interrupted by a signal";
        return 4;
    }
    return 0;
}

int KinoconvRun(const KinoconvOptions& options) {
    KinoconvFormat format;
    if (!KinoconvFormatOf(options.out, format)) {
        std::fprintf(stderr,
                     "kinoconv: %s: the output must end in .gif or .y4m, be a .png "
                     "name with one %%d, or be - for raw frames\n",
                     options.out.c_str());
        return 64;
    }
    std::unique_ptr<Writer> writer;
    if (format == KinoconvFormat::Gif) {
        auto gif = std::make_unique<GifWriter>();
        gif->path = options.out;
        if (!gif->Open()) {
            std::fprintf(stderr, "kinoconv: cannot write %s\n", options.out.c_str());
            return 3;
        }
        writer = std::move(gif);
    } else if (format == KinoconvFormat::Png) {
        auto png = std::make_unique<PngWriter>();
        png->pattern = options.out;
        writer = std::move(png);
    } else {
        auto stream = std::make_unique<StreamWriter>();
        stream->y4m = format == KinoconvFormat::Y4m;
        if (options.out == "-" || options.out == "-.y4m") {
            // The frames keep standard output to themselves: while the player
            // runs, whatever it prints goes to standard error instead.
            std::fflush(stdout);
            int frames = dup(1);
            stream->out = frames >= 0 ? fdopen(frames, "wb") : nullptr;
            if (stream->out == nullptr) {
                if (frames >= 0) close(frames);
                std::fprintf(stderr, "kinoconv: cannot write to standard output\n");
                return 3;
            }
            stream->ownFile = true;
            stream->onStdout = true;
            dup2(2, 1);
        } else {
            stream->path = options.out;
            stream->temporary = options.out + ".part";
            stream->out = std::fopen(stream->temporary.c_str(), "wb");
            stream->ownFile = true;
            if (stream->out == nullptr) {
                stream->temporary.clear();
                std::fprintf(stderr, "kinoconv: cannot write %s\n", options.out.c_str());
                return 3;
            }
        }
        writer = std::move(stream);
    }
    if (auto* stream = dynamic_cast<StreamWriter*>(writer.get()))
        stream->period = StreamPeriod(options);
    std::string error;
    int status = KinoconvPlay(options, ToWriter, writer.get(), &error);
    if (status != 0) writer->failed = true;
    bool ok = writer->Finish();
    if (status != 0) {
        if (!error.empty()) std::fprintf(stderr, "kinoconv: %s\n", error.c_str());
        return status;
    }
    if (writer->frames == 0) {
        std::fprintf(stderr, "kinoconv: %s: no frames to write\n", options.in.c_str());
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "kinoconv: cannot write %s\n", options.out.c_str());
        return 3;
    }
    return 0;
}
