// kinozip ARCHIVE [DESTDIR]: the installer's extraction engine as a command.
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "unzip/unzip.h"

namespace {

const char kUsage[] =
    "usage: kinozip ARCHIVE [DESTDIR]\n"
    "\n"
    "Extracts every member of the ZIP archive ARCHIVE (stored, shrunk, reduced\n"
    "and imploded members) into DESTDIR, which is created first when it does not\n"
    "exist; without DESTDIR the members land in the current directory. ARCHIVE\n"
    "and DESTDIR are DOS paths (\"C:\\old\\games.zip\") or host paths; \".zip\" is\n"
    "tried when ARCHIVE does not exist as given. Member names are kept inside\n"
    "DESTDIR. Diagnostics go to standard error, bad-CRC lines to standard output.\n"
    "\n"
    "The exit status is the engine's result: 0 every member extracted; 1 warnings\n"
    "only (truncated name, encrypted member skipped, bad CRC, unknown method,\n"
    "a name component dropped); 2 no end-of-central-directory record, or a\n"
    "member name that could not be mapped; 3 a header not where the directory\n"
    "says; 4 out of memory; 9 archive not found or not readable; 11 one disk of\n"
    "a multi-disk set; 50 an output file could not be created or written; 51 the\n"
    "archive ended inside a header. Wrong arguments: this text, exit status 64.\n";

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

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        fputs(kUsage, stderr);
        return 64; // apart from the engine's codes
    }
    const char* destination = argc == 3 ? argv[2] : "";
    if (destination[0] && !MakeDestination(destination)) {
        fprintf(stderr, "kinozip: cannot create the folder %s\n", destination);
        return UNZIP_WRITE_FAILED;
    }
    return UnzipArchive(argv[1], destination);
}
