// kinozip [options] ARCHIVE [DESTDIR]: the installer's extraction engine as a
// command, with the listing, testing and selection an extractor is expected
// to have.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "unzip/unzip.h"

namespace {

const char kVersion[] = "kinozip 1.1\n";

const char kUsage[] =
    "usage: kinozip [-l | -t | -p] [-n] [-q] [-i PATTERN]... [-x PATTERN]... ARCHIVE [DESTDIR]\n"
    "\n"
    "Extracts every member of the ZIP archive ARCHIVE (stored, shrunk, reduced\n"
    "and imploded members) into DESTDIR, which is created once the archive has\n"
    "been found; without DESTDIR the members land in the current directory.\n"
    "ARCHIVE and DESTDIR are DOS paths (\"C:\\old\\games.zip\") or host paths;\n"
    "\".zip\" is tried when ARCHIVE does not exist as given. Member names are kept\n"
    "inside DESTDIR, and nothing is written through a symbolic link.\n"
    "\n"
    "  -l          list the members: stored name, the name it is written as,\n"
    "              method, sizes, ratio, date and time, CRC-32, attributes,\n"
    "              \"*\" for an encrypted member; then the totals\n"
    "  -t          decode every member to nowhere and check its CRC\n"
    "  -p          write the members' bytes to standard output, nothing to disk\n"
    "  -n          never overwrite an existing file (a line for each one kept)\n"
    "  -i PATTERN  only members whose stored name matches (repeatable)\n"
    "  -x PATTERN  not the members whose stored name matches (repeatable)\n"
    "              (\"*\" matches any run of characters, \"/\" too; \"?\" one)\n"
    "  -q          only errors\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Without an end record (a cut-off archive, a lost last disk) the members are\n"
    "recovered from their local headers, with a warning. On a terminal, work\n"
    "longer than about a second shows a progress line on standard error.\n"
    "\n"
    "The exit status is the engine's result: 0 every member extracted; 1 warnings\n"
    "only (truncated name, encrypted member skipped, bad CRC, unknown method,\n"
    "a name component dropped, a link in the way, names that collide,\n"
    "overlapping members, a recovered archive); 2 no end-of-central-directory\n"
    "record, or a member name that could not be mapped; 3 a header not where\n"
    "the directory says; 4 out of memory; 9 archive not found or not readable;\n"
    "11 one disk of a multi-disk set; 50 an output file or standard output could\n"
    "not be created or written; 51 the archive ended inside a header. Wrong\n"
    "arguments: this text, exit status 64.\n";

struct Command {
    UnzipMode mode = UNZIP_MODE_EXTRACT;
    bool quiet = false;
    bool neverOverwrite = false;
    std::vector<const char*> include, exclude;
    const char* archive = nullptr;
    const char* destination = "";
};

// Answers false on wrong arguments; *exitNow set for --help and --version.
bool ParseArguments(int argc, char** argv, Command& c, bool& exitNow) {
    exitNow = false;
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(kUsage, stdout);
            exitNow = true;
            return true;
        }
        if (strcmp(a, "--version") == 0) {
            fputs(kVersion, stdout);
            exitNow = true;
            return true;
        }
        if (strcmp(a, "--") == 0) {
            for (++i; i < argc; ++i)
                operands.push_back(argv[i]);
            break;
        }
        if (a[0] != '-' || a[1] == 0) {
            operands.push_back(a);
            continue;
        }
        bool clusterEnds = false;
        for (const char* f = a + 1; *f && !clusterEnds; ++f) {
            switch (*f) {
                case 'l':
                case 't':
                case 'p': {
                    UnzipMode mode = *f == 'l'   ? UNZIP_MODE_LIST
                                     : *f == 't' ? UNZIP_MODE_TEST
                                                 : UNZIP_MODE_PIPE;
                    if (c.mode != UNZIP_MODE_EXTRACT && c.mode != mode) return false;
                    c.mode = mode;
                    break;
                }
                case 'n':
                    c.neverOverwrite = true;
                    break;
                case 'q':
                    c.quiet = true;
                    break;
                case 'i':
                case 'x': {
                    // The pattern is the rest of this argument or the next one.
                    const char* pattern = f[1] ? f + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                    if (!pattern) return false;
                    (*f == 'i' ? c.include : c.exclude).push_back(pattern);
                    clusterEnds = true;
                    break;
                }
                default:
                    return false;
            }
        }
    }
    if (operands.empty() || operands.size() > 2) return false;
    c.archive = operands[0];
    if (operands.size() == 2) c.destination = operands[1];
    return true;
}

// Creates DESTDIR and the folders above it that are missing.
bool MakeDestination(const char* destination) {
    DosFileStatus status;
    if (DosStat(destination, status)) return status.isDirectory;
    char path[4096];
    snprintf(path, sizeof path, "%s", destination);
    size_t length = strlen(path);
    for (size_t i = 1; i <= length; ++i) {
        if (i < length && path[i] != '/' && path[i] != '\\') continue;
        char kept = path[i];
        path[i] = 0;
        if (!(i == 2 && path[1] == ':') && !DosStat(path, status)) DosMakeDir(path);
        path[i] = kept;
    }
    return DosStat(destination, status) && status.isDirectory;
}

// The archive as the engine will find it: as given, or with ".zip".
bool ArchiveFound(const char* archive) {
    DosFileStatus status;
    if (DosStat(archive, status) && !status.isDirectory) return true;
    std::string withZip = std::string(archive) + ".zip";
    return DosStat(withZip.c_str(), status) && !status.isDirectory;
}

// ---- Messages and progress ---------------------------------------------------

struct Output {
    const Command* command = nullptr;
    bool progressShown = false;
    bool terminal = false;
    std::chrono::steady_clock::time_point start, lastDraw;
};

void ClearProgress(Output& o) {
    if (!o.progressShown) return;
    fputs("\r\033[K", stderr);
    o.progressShown = false;
}

// A text from the archive as it may reach a terminal: control bytes other
// than the line ends become "?", so that a name cannot move the cursor or
// send the terminal commands.
std::string Shown(const char* text) {
    std::string shown = text;
    for (char& c : shown)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = '?';
    return shown;
}

void Message(void* context, UnzipMessageKind kind, const char* text) {
    Output& o = *static_cast<Output*>(context);
    if (kind == UNZIP_MESSAGE_INFO && o.command->quiet) return;
    ClearProgress(o);
    // With -p standard output carries the members' bytes.
    bool toStdout = kind == UNZIP_MESSAGE_CRC && o.command->mode != UNZIP_MODE_PIPE;
    FILE* stream = toStdout ? stdout : stderr;
    fputs(Shown(text).c_str(), stream);
    fflush(stream);
}

void Progress(void* context, uint64_t members, uint64_t bytes) {
    Output& o = *static_cast<Output*>(context);
    if (!o.terminal) return;
    auto now = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(now - o.start).count();
    if (seconds < 1.0 || now - o.lastDraw < std::chrono::milliseconds(100)) return;
    o.lastDraw = now;
    fprintf(stderr, "\r\033[K%llu members, %.1f MB, %.1f MB/s", (unsigned long long)members,
            double(bytes) / 1e6, double(bytes) / 1e6 / seconds);
    fflush(stderr);
    o.progressShown = true;
}

void StandardOutputFailed(int error) {
    fprintf(stderr, "kinozip: standard output: %s\n", strerror(error));
}

// A reader that went away (or a full disk) ends the run: the rest of the
// archive would be decoded for nobody.
void PipeData(void*, const uint8_t* bytes, size_t count) {
    errno = 0;
    if (fwrite(bytes, 1, count, stdout) == count) return;
    StandardOutputFailed(errno);
    exit(UNZIP_WRITE_FAILED);
}

// ---- Listing -----------------------------------------------------------------------

struct Listing {
    uint64_t members = 0, compressed = 0, uncompressed = 0;
};

std::string MethodName(uint16_t method) {
    static const char* const names[] = {"stored",   "shrunk",   "reduced1", "reduced2",
                                        "reduced3", "reduced4", "imploded", "tokenized",
                                        "deflated", "deflate64"};
    std::string name = method < 10 ? names[method] : "method";
    return name + "(" + std::to_string(method) + ")";
}

std::string Ratio(uint64_t compressed, uint64_t uncompressed) {
    if (uncompressed == 0) return "0%";
    double saved = 100.0 * (1.0 - double(compressed) / double(uncompressed));
    char text[16];
    snprintf(text, sizeof text, "%.0f%%", saved < -999 ? -999.0 : saved);
    return text;
}

std::string Attributes(const UnzipListEntry& e) {
    if (e.hostSystem == 3) {
        unsigned mode = e.externalAttributes >> 16;
        std::string text = (mode & 0170000) == 0040000 ? "d" : "-";
        const char* bits = "rwxrwxrwx";
        for (int i = 0; i < 9; ++i)
            text += (mode & (0400u >> i)) ? bits[i] : '-';
        return text;
    }
    unsigned a = e.externalAttributes;
    std::string text;
    text += (a & 0x10) ? 'd' : '-';
    text += (a & 0x20) ? 'a' : '-';
    text += (a & 0x04) ? 's' : '-';
    text += (a & 0x02) ? 'h' : '-';
    text += (a & 0x01) ? 'r' : '-';
    return text;
}

void ListLine(void* context, const UnzipListEntry& e) {
    Listing& l = *static_cast<Listing*>(context);
    l.members++;
    l.compressed += e.compressedSize;
    l.uncompressed += e.uncompressedSize;
    int year = 1980 + (e.dosDate >> 9), month = (e.dosDate >> 5) & 15, day = e.dosDate & 31;
    int hour = e.dosTime >> 11, minute = (e.dosTime >> 5) & 63;
    printf("%10llu  %-13s %10llu %5s  %04d-%02d-%02d %02d:%02d  %08x  %-10s %c %s", //
           (unsigned long long)e.uncompressedSize, MethodName(e.method).c_str(),
           (unsigned long long)e.compressedSize,
           Ratio(e.compressedSize, e.uncompressedSize).c_str(), year, month, day, hour, minute,
           e.crc32, Attributes(e).c_str(), (e.flags & 1) ? '*' : ' ', Shown(e.storedName).c_str());
    if (e.mappedName[0] && strcmp(e.mappedName, e.storedName) != 0)
        printf("  -> %s", Shown(e.mappedName).c_str());
    printf("\n");
}

// Interrupted or stopped: the member being written is dropped with its
// temporary file, then the signal ends the program as it would have.
void StopSignal(int signal) {
    DosTreeRemovePendingTemp();
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

void CatchStopSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        sigaction(signal, nullptr, &old);
        // A signal ignored by whoever started us stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction catcher = {};
        catcher.sa_handler = StopSignal;
        sigaction(signal, &catcher, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    Command command;
    bool exitNow = false;
    if (!ParseArguments(argc, argv, command, exitNow)) {
        fputs(kUsage, stderr);
        return 64; // apart from the engine's codes
    }
    if (exitNow) return 0;

    bool writes = command.mode == UNZIP_MODE_EXTRACT;
    if (writes) CatchStopSignals();
    if (writes && command.destination[0] && ArchiveFound(command.archive) &&
        !MakeDestination(command.destination)) {
        fprintf(stderr, "kinozip: cannot create the folder %s\n", command.destination);
        return UNZIP_WRITE_FAILED;
    }

    Output output;
    output.command = &command;
    output.terminal = isatty(2) && !command.quiet && command.mode != UNZIP_MODE_LIST;
    output.start = output.lastDraw = std::chrono::steady_clock::now();
    Listing listing;
    UnzipSummary summary;
    UnzipOptions options;
    options.mode = command.mode;
    options.message = Message;
    options.messageContext = &output;
    options.data = PipeData;
    options.list = ListLine;
    options.listContext = &listing;
    options.progress = Progress;
    options.progressContext = &output;
    options.neverOverwrite = command.neverOverwrite;
    options.include = command.include.data();
    options.includeCount = int(command.include.size());
    options.exclude = command.exclude.data();
    options.excludeCount = int(command.exclude.size());
    options.recover = true;
    options.summary = &summary;

    if (command.mode == UNZIP_MODE_LIST && ArchiveFound(command.archive))
        printf("    Length  Method              Size Ratio  Date       Time   CRC-32    "
               "Attributes   Name\n");
    int result = UnzipArchiveWith(command.archive, writes ? command.destination : "", options);
    ClearProgress(output);
    fflush(stdout);
    if (command.mode == UNZIP_MODE_LIST && result != UNZIP_NOT_FOUND)
        printf("%10llu  %-13s %10llu %5s  %llu member%s\n",
               (unsigned long long)listing.uncompressed, "", (unsigned long long)listing.compressed,
               Ratio(listing.compressed, listing.uncompressed).c_str(),
               (unsigned long long)listing.members, listing.members == 1 ? "" : "s");
    if (command.mode == UNZIP_MODE_TEST && result != UNZIP_NOT_FOUND && !command.quiet) {
        if (result == 0)
            printf("No errors detected in %s (%llu members).\n", command.archive,
                   (unsigned long long)summary.members);
        else
            printf("%llu of %llu members bad%s, result %d: %s\n",
                   (unsigned long long)summary.badMembers, (unsigned long long)summary.members,
                   summary.skipped
                       ? (", " + std::to_string(summary.skipped) + " encrypted not tested").c_str()
                       : "",
                   result, command.archive);
    }
    // Lines or bytes that could not be written leave the run unfinished.
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        StandardOutputFailed(errno ? errno : EIO);
        if (result < UNZIP_WRITE_FAILED) result = UNZIP_WRITE_FAILED;
    }
    return result;
}
