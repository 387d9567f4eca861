// The entry routine and the playlist: options, usage, single files, wildcard
// patterns, list files, passes and shut-down.
#include "player/playlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/iff_play.h"
#include "player/lpf.h"
#include "player/own_rate.h"
#include "projects/projects.h"

// The size of the player's path and line buffers (79 characters and a NUL).
constexpr size_t kPathBuffer = 80;

constexpr uint32_t kKindLpf = 0x4C504620;  // "LPF "
constexpr uint32_t kKindForm = 0x464F524D; // "FORM"

// The decoder of each file kind; tests put stand-ins in.
struct DecoderTable {
    KinoDecoder lpf = PlayLpfFile;
    KinoDecoder iff = PlayIffFile;
};

static DecoderTable Decoders;

// What one run of the program has met.
struct PlaylistState {
    bool failed = false;             // a name could not be played: exit status 1
    const char* program = "kinovue"; // what the standard-error lines begin with
};

static PlaylistState Playlist;

void KinovueSetProgramName(const char* name) { Playlist.program = name; }

bool KinovueNameFailed() { return Playlist.failed; }

void KinovueSetDecoders(KinoDecoder lpf, KinoDecoder iff) {
    Decoders.lpf = lpf != nullptr ? lpf : PlayLpfFile;
    Decoders.iff = iff != nullptr ? iff : PlayIffFile;
}

static const char* const kUsage[] = {
    "USAGE: KINOVUE [opts] [path]ANIMNAME [more anims]\n",
    "       Multiple animations and Wildcards may be specified.\n",
    "       Project names may be included in all paths.\n",
    "       A filename preceeded by a '@' indicates a list file.\n",
    "OPTS:  -f#  Specifies frame rate.   -m  Mouse Aborts.\n",
    "       -l#  Specifies a loop count. -s  Supress Message.\n",
    "       -c   Continuous play.        -d  Faded Transitions.\n",
    "KEYS:  F1 to F10 and + - change frame rate.\n",
    "       SPACE pauses and steps a single frame.\n",
    "       ESC cancels the current anim.\n",
    "       Q or X quits completely.\n",
};

static const char* const kCredits[] = {
    "KINOVUE - full-screen animation player\n",
    "Large-page (.anm) and IFF ANIM animations at 320 x 200\n",
    "Frame pacing, fades, list files and project names\n",
    "Made with care for the animators of the early nineties\n",
    "Thank you for watching!\n",
};

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path with its project prefix resolved. The buffer is the usual 80
// characters, larger when a long name or a long project directory needs it,
// so that nothing is cut off.
static std::string ResolvedPath(const char* name) {
    size_t longestDirectory = 0;
    for (ProjectEntry* entry = ProjectList; entry != nullptr; entry = entry->next)
        longestDirectory = std::max(longestDirectory, std::strlen(entry->directory));
    size_t size = std::max(kPathBuffer, std::strlen(name) + longestDirectory + 2);
    std::string path(size, '\0');
    ResolveProjectPath(name, path.data(), path.size());
    path.resize(std::strlen(path.c_str()));
    return path;
}

// "kinovue: NAME: what" on standard error; the run's exit status becomes 1.
static void SayFailure(const char* name, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", Playlist.program, name, what);
    std::fflush(stderr);
    Playlist.failed = true;
}

// Why a name that could not be opened as a file failed.
static const char* OpenFailure(const std::string& path) {
    DosFileStatus status;
    if (DosStat(path.c_str(), status) && status.isDirectory) return "not an animation";
    return "not found";
}

// PlayFile; named: the name was given (command line, list file), so that a
// name that plays nothing is said. A wildcard's matches that are no
// animations are skipped without a word, as "*.*" meets many.
static int16_t PlayNamedFile(const char* name, int16_t loops, int fades, bool named) {
    std::string path = ResolvedPath(name);
    DosFile* file = DosOpen(path.c_str(), "rb");
    if (file == nullptr) {
        const char* why = OpenFailure(path);
        if (path.find('.') != std::string::npos) {
            SayFailure(name, why);
            return 0;
        }
        path += ".anm";
        file = DosOpen(path.c_str(), "rb");
        if (file == nullptr) {
            SayFailure(name, why);
            return 0;
        }
    }
    uint32_t shown = Playback.FramesShown;
    uint32_t stops = Playback.StopsAnswered;
    // A file played at its own rate leaves the rate as it found it.
    int16_t rateBefore = Playback.FrameRate;
    int16_t answer = 1;
    uint32_t kind = ReadLongBE(file);
    if (kind == kKindLpf || kind == kKindForm) ShowPlayingFile(path.c_str());
    if (kind == kKindLpf) {
        DosSeek(file, 0, DOS_SEEK_SET);
        answer = Decoders.lpf(file, loops, fades);
    } else if (kind == kKindForm) {
        DosSeek(file, 0, DOS_SEEK_SET);
        answer = Decoders.iff(file, loops, fades);
        if (answer == 0) SayFailure(name, "not enough memory");
    }
    DosClose(file);
    if (KinovueOwnRate()) Playback.FrameRate = rateBefore;
    // Nothing shown, and no stop that would explain it: nothing in the file
    // could be played (another kind of file, or an animation without frames).
    bool stopped = Playback.StopsAnswered != stops;
    if (named && ((kind == kKindLpf && answer == 0) ||
                  (answer != 0 && Playback.FramesShown == shown && !stopped)))
        SayFailure(name, "not an animation");
    return answer;
}

int16_t PlayFile(const char* name, int16_t loops, int fades) {
    return PlayNamedFile(name, loops, fades, true);
}

// Two polls in a row: both answer 1 only for a quit (Q, X, or a key or the
// mouse in mouse-abort mode), not for an Esc between two files.
static bool StopRequested() { return PollInput() != 0 && PollInput() != 0; }

int16_t PlayWildcard(const char* pattern, int16_t loops, int fades) {
    std::string path = ResolvedPath(pattern);
    std::string directory = path;
    SplitDirectory(directory.data());
    directory.resize(std::strlen(directory.c_str()));
    // What goes before each match's name. Two cases differ from a plain
    // "directory\name": a pattern in the root ("\*.anm") loses its only
    // separator to the split, and "C:*.anm" searched the drive's current
    // directory, which "C:\name" would leave for the drive's root.
    std::string prefix = directory;
    size_t lastSeparator = path.find_last_of("\\/");
    if (lastSeparator == 0)
        prefix = path.substr(0, 1);
    else if (!prefix.empty() && lastSeparator != std::string::npos)
        prefix += '\\';
    DosFind find;
    int found = DosFindFirst(path.c_str(), find);
    if (!found) SayFailure(pattern, "nothing matches");
    while (found) {
        std::string match = prefix;
        match += find.name;
        if (PlayNamedFile(match.c_str(), loops, fades, false) == 0) {
            DosFindClose(find);
            return 0;
        }
        found = DosFindNext(find);
        if (StopRequested()) {
            DosFindClose(find);
            return 1;
        }
    }
    DosFindClose(find);
    return 1;
}

void SplitDirectory(char* path) {
    // "/" separates like "\" so that host paths work as DOS paths do.
    char* cut = nullptr;
    for (char* p = path; *p; p++)
        if (IsSeparator(*p)) cut = p;
    if (cut != nullptr) {
        *cut = 0;
        return;
    }
    char* colon = std::strrchr(path, ':');
    if (colon != nullptr) {
        colon[1] = 0;
        return;
    }
    path[0] = 0;
}

static int16_t ClampToInt16(long value) {
    return int16_t(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

int16_t PlayListFile(const char* name, int16_t rate) {
    std::string path = ResolvedPath(name);
    DosFile* file = DosOpen(path.c_str(), "r");
    if (file == nullptr) {
        SayFailure(name, OpenFailure(path));
        return 0;
    }
    char line[kPathBuffer];
    while (DosGets(line, int(sizeof line), file) != nullptr) {
        char entryName[kPathBuffer] = "";
        int entryRate = rate;
        int entryLoops = 1;
        char entryLetter = 'n';
        int fields =
            std::sscanf(line, "%79s%d%d %c", entryName, &entryRate, &entryLoops, &entryLetter);
        SetFrameRate(ClampToInt16(entryRate));
        // A rate on the line holds over the file's own.
        bool ownRate = KinovueOwnRate();
        if (fields >= 2) KinovueSetOwnRate(false);
        if (entryName[0] != 0) PlayFile(entryName, ClampToInt16(entryLoops), entryLetter == 'f');
        KinovueSetOwnRate(ownRate);
        if (StopRequested()) break;
    }
    DosClose(file);
    return 1;
}

void PrintCredits() {
    for (const char* line : kCredits)
        std::fputs(line, stdout);
}

static void PrintUsage() {
    for (const char* line : kUsage)
        std::fputs(line, stdout);
}

constexpr const char kVersion[] = "kinovue 1.1\n";

// What this player adds to the usage text, for --help.
static const char* const kHelpMore[] = {
    "MORE:  -a   Each file at its own rate. -v  IFF files in colour.\n",
    "LONG:  --help  this text.  --version  the version.  These come before any other\n",
    "       option; \"--\" makes the next argument a name even when it begins with \"-\".\n",
    "       Alt+Enter switches full screen and window; F12 saves the picture as a PNG\n",
    "       in the current folder.\n",
    "ENVIRONMENT:\n",
    "  KINOVUE_DRIVER=sdl|term|headless   sdl with a display, term on a terminal\n",
    "  KINOVUE_WINDOWED=1            a window instead of full screen\n",
    "  KINOVUE_SCALE=sharp|nearest|integer   how the picture is scaled (sharp)\n",
    "  KINOVUE_TERM_MODE=kitty|sixels|symbols   term: the kind of picture\n",
    "  KINOVUE_IFF=colour            as -v\n",
    "  KINOVUE_SCRIPT=FILE           headless: scripted keys, mouse and signals\n",
    "  KINOVUE_CAPTURE=FOLDER        headless: frames.log and a PNG per frame\n",
    "  KINOVUE_CAPTURE_PNG=0         headless: frames.log only\n",
    "  KINOVUE_CAPTURE_MAX=N         headless: at most N PNG pictures (10000)\n",
    "  KINOVUE_CLOCK=real            headless: the real clock, not the virtual one\n",
    "  KINO_DRIVES=C=/path;D=/path   folders for DOS drive letters\n",
    "Exit status 1 when a name could not be played (said on standard error), 2 for an\n",
    "unknown long option.\n",
};

// The long options, read before the DOS letters: --help and --version
// answer at once; "--" ends the options (optionsEnd is its index, else
// argc). Answers -1 to go on, else the exit status.
static int ReadLongOptions(int argc, char** argv, int& optionsEnd) {
    optionsEnd = argc;
    for (int i = 1; i < argc && argv[i][0] == '-'; i++) {
        const char* argument = argv[i];
        if (argument[1] != '-') continue;
        if (argument[2] == '\0') {
            optionsEnd = i;
            break;
        }
        if (std::strcmp(argument, "--help") == 0) {
            PrintUsage();
            for (const char* line : kHelpMore)
                std::fputs(line, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::fputs(kVersion, stdout);
            return 0;
        }
        std::fprintf(stderr, "kinovue: unknown option %s (kinovue --help lists them)\n", argument);
        return 2;
    }
    return -1;
}

// A decimal number as the options give it: blanks, an optional sign, digits.
// Answers false (and leaves value) when there are no digits; end is set to
// just after the letter, past the run of digits that follows it directly.
static bool ReadOptionNumber(const char* text, int16_t& value, const char*& end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    end = text;
    while (*end >= '0' && *end <= '9')
        end++;
    if (*p < '0' || *p > '9') return false;
    long number = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        number = std::min(number * 10 + (*p - '0'), 100000L);
    value = ClampToInt16(negative ? -number : number);
    return true;
}

struct RunSettings {
    int16_t rate = 15;
    bool rateGiven = false; // -f: it holds over each file's own rate
    bool ownRate = false;   // -a
    int16_t loops = -1;
    bool continuous = false;
    bool fades = false;
    bool mouse = false;
    bool credits = true;
};

static void ReadOptionArgument(const char* argument, RunSettings& settings) {
    const char* p = argument + 1;
    while (*p) {
        char letter = *p++;
        if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
        switch (letter) {
            case 'c':
                settings.continuous = true;
                break;
            case 'd':
                settings.fades = true;
                break;
            case 'f':
                if (ReadOptionNumber(p, settings.rate, p)) settings.rateGiven = true;
                if (settings.rate < 1) settings.rate = 15;
                break;
            case 'a':
                settings.ownRate = true;
                break;
            case 'v':
                KinovueSetColourIff(true);
                break;
            case 'l':
                ReadOptionNumber(p, settings.loops, p);
                if (settings.loops < 1) settings.loops = 0;
                break;
            case 'm':
                SetMouseAbort(true);
                settings.mouse = true;
                break;
            case 'o':
                settings.loops = 1;
                break;
            case 's':
                settings.credits = false;
                break;
            default:
                break;
        }
    }
}

static void WriteStateFile() {
    DosFile* file = DosOpen("kinovue.zvt", "wt");
    if (file == nullptr) return;
    DosPuts("not blanking\n", file);
    DosClose(file);
}

void KinovueReset() {
    KinovueBeyondReset();
    Playback = PlaybackControl{};
    Display = DisplayServices{};
    IffPlayerReset();
    Playlist = PlaylistState{};
}

// The palettes and the saved picture, which the display services and the
// decoders need; false when either cannot be had.
static bool AllocPlayerBuffers() {
    if (AllocPalettes() == 0) return false;
    AllocSavedFrame();
    return Display.SavedFrame != nullptr;
}

bool KinovueOpen(int16_t rate) {
    KinovueReset();
    SetFrameRate(rate);
    if (!PcStart()) return false;
    if (AllocPlayerBuffers()) return true;
    KinovueClose();
    return false;
}

void KinovueClose() {
    FreeSavedFrame();
    FreePalettes();
    PcStop();
}

int KinovueMain(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage();
        return 0;
    }
    int optionsEnd = argc;
    int answer = ReadLongOptions(argc, argv, optionsEnd);
    if (answer >= 0) return answer;
    KinovueReset();
    RunSettings settings;
    int first = 1;
    for (; first < optionsEnd && argv[first][0] == '-'; first++)
        if (argv[first][1] != '-') ReadOptionArgument(argv[first], settings);
    if (first == optionsEnd && optionsEnd < argc) first++; // past "--"
    if (!PcStart()) {
        // The driver has said why. The blanker still learns that we ended.
        if (settings.mouse) WriteStateFile();
        return 1;
    }

    SetFrameRate(settings.rate);
    const char* iff = DosGetEnv("KINOVUE_IFF");
    if (iff != nullptr && (std::strcmp(iff, "colour") == 0 || std::strcmp(iff, "color") == 0))
        KinovueSetColourIff(true);
    KinovueSetOwnRate(settings.ownRate && !settings.rateGiven);
    LoadProjects();
    bool ready = AllocPlayerBuffers();

    int count = argc - first;
    while (ready) {
        uint32_t shown = Playback.FramesShown;
        uint32_t stops = Playback.StopsAnswered;
        for (int i = first; i < argc; i++) {
            std::string argument = argv[i];
            if (argument.empty()) continue;
            if (argument[0] == '@') {
                PlayListFile(argument.c_str() + 1, settings.rate);
            } else if (argument.find('*') != std::string::npos) {
                if (settings.loops == -1) settings.loops = 1;
                PlayWildcard(argument.c_str(), settings.loops, settings.fades);
            } else {
                // Nobody can stop a lone file that plays into a capture
                // without a script: it plays once.
                if (settings.loops == -1) settings.loops = count > 1 || PcUnattended() ? 1 : 0;
                PlayFile(argument.c_str(), settings.loops, settings.fades);
            }
        }
        // A pass that played nothing (and was not stopped) would play
        // nothing again: continuous play ends there.
        bool playedNothing = Playback.FramesShown == shown && Playback.StopsAnswered == stops;
        if (PollInput() != 0 || !settings.continuous || playedNothing) break;
    }

    RestoreTextMode();
    FreeProjects();
    FreeSavedFrame();
    FreePalettes();
    if (!ready)
        std::fputs("KINOVUE: not enough memory to play animations.\n", stdout);
    else if (settings.credits)
        PrintCredits();
    // The blanker waits for this line, so it is written even after a failure.
    if (settings.mouse) WriteStateFile();
    // A capture that could not be written is a failure of the run too.
    bool driverOk = PcStop();
    return ready && driverOk && !Playlist.failed ? 0 : 1;
}
