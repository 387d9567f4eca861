// One member: its output path, its file, the method dispatch, the output
// buffer with its CRC-32, and the bit reader over the member's data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "unzip/decoder_io.h"

namespace unzip {

namespace {

// Code page 437 from 0x80 up, as UTF-8: the names DOS archivers stored.
const char* const kCp437High[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",

};

// Copies text into room bytes at to, cut to fit; answers the bytes copied.
size_t CopyCut(char* to, size_t room, const char* text) {
    size_t n = std::min(strlen(text), room - 1);
    memcpy(to, text, n);
    to[n] = 0;
    return n;
}

// The output path as messages show it: the destination, a backslash and the
// relative path, or the relative path alone when the destination is empty.
// (The files themselves are reached through the destination's tree.)
void JoinPaths(const UnzipState& s, const char* relative, char* shown) {
    size_t at = 0;
    if (s.destination[0]) {
        at = CopyCut(shown, kPathRoom, s.destination);
        if (at + 1 < size_t(kPathRoom)) shown[at++] = '\\';
    }
    CopyCut(shown + at, kPathRoom - at, relative);
}

bool IsDotComponent(const char* component) {
    return strcmp(component, ".") == 0 || strcmp(component, "..") == 0;
}

void DotComponentDropped(const UnzipState* s, const char* component, const char* name) {
    if (s)
        Say(*s, UNZIP_MESSAGE_ERROR,
            "warning:  dropped \"%s\" from [%s]: names stay inside the destination\n", component,
            name);
}

bool ValidUtf8(const unsigned char* p) {
    while (*p) {
        unsigned c = *p;
        int follow = c < 0x80             ? 0
                     : (c & 0xE0) == 0xC0 ? 1
                     : (c & 0xF0) == 0xE0 ? 2
                     : (c & 0xF8) == 0xF0 ? 3
                                          : -1;
        if (follow < 0 || (follow == 1 && c < 0xC2) || (c == 0xF0 && follow == 3 && p[1] < 0x90) ||
            (c == 0xE0 && p[1] < 0xA0) || c > 0xF4)
            return false;
        for (int i = 1; i <= follow; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += 1 + follow;
    }
    return true;
}

// Characters (not bytes) of a UTF-8 text; the byte length of the first n.
size_t CharacterCount(const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p & 0xC0) != 0x80) ++n;
    return n;
}

size_t BytesOfCharacters(const char* text, size_t characters) {
    size_t i = 0, n = 0;
    for (; text[i]; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == characters) break;
            ++n;
        }
    }
    return i;
}

// The mapping of a member name to its relative output path, with messages
// to s (none when s is null). 0, 1 (a warning) or 2 (no path); a name ending
// in a separator sets directoryEntry and maps to its folders.
int MapName(const UnzipState* s, const char* name, unsigned host, unsigned flags, char* out,
            bool& directoryEntry) {
    directoryEntry = false;
    out[0] = 0;
    size_t nameLength = strlen(name);
    // The directory path's room comes from the memory blocks, as it always
    // did, so that a machine without memory for it still says so.
    char* directoryPath = static_cast<char*>(AllocBlock(uint32_t(nameLength + 2)));
    if (!directoryPath) {
        if (s) Say(*s, UNZIP_MESSAGE_ERROR, "malloc failed in conversion of [%s]\n", name);
        return 2;
    }
    FreeBlock(directoryPath);

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    bool utf8 = ValidUtf8(bytes) && ((flags & ZIP_FLAG_UTF8) || host == ZIP_HOST_UNIX);
    bool cp437 = !utf8 && host == ZIP_HOST_DOS && !(flags & ZIP_FLAG_UTF8);

    std::string path, component;
    int result = 0;
    bool literal = false;
    char closing = 0;
    bool endsInSeparator = false;
    auto append = [&](unsigned char c) {
        if (component.size() >= size_t(kNameRoom)) return;
        if (c < 0x80)
            component += char(c);
        else if (utf8)
            component += char(c);
        else if (cp437)
            component += kCp437High[c - 0x80];
    };
    for (const unsigned char* p = bytes; *p; ++p) {
        unsigned char c = *p;
        bool separator = false;
        if (literal) {
            literal = false;
            // The host can only take an escaped slash as a separator too.
            if (c == '/' || c == '\\')
                separator = true;
            else
                append(c);
        } else if (closing) {
            if (c == closing) closing = 0;
            continue;
        } else if (c == ';') {
            break;
        } else if (c == '/' || c == '\\') {
            separator = true;
        } else if (c == ':') {
            component.clear();
        } else if (c == '<') {
            closing = '>';
        } else if (c == '[') {
            closing = ']';
        } else if (c == 0x16) {
            literal = true;
        } else if (c == ' ') {
            append('_');
        } else if ((c >= 0x21 && c <= 0x7E) || c >= 0x80) {
            if (c != 0x7F) append(c);
        }
        endsInSeparator = separator;
        if (!separator) continue;

        // A directory ends. Empty, "." and ".." components would lead out of
        // the destination (to the root, or upwards): they are left out.
        if (component.empty()) continue;
        if (IsDotComponent(component.c_str())) {
            DotComponentDropped(s, component.c_str(), name);
            result = std::max(result, 1);
        } else {
            path += component;
            path += '/';
        }
        component.clear();
    }

    if (IsDotComponent(component.c_str())) {
        DotComponentDropped(s, component.c_str(), name);
        component.clear();
    }
    if (component.empty()) {
        // A folder of its own ("docs/"): its folders are the whole path.
        if (endsInSeparator && !path.empty()) {
            directoryEntry = true;
            path.pop_back();
        } else {
            if (s) Say(*s, UNZIP_MESSAGE_ERROR, "conversion of [%s] failed\n", name);
            return 2;
        }
    }
    path += component;
    // The cut counts characters, and comes before any folder is made.
    if (CharacterCount(path.c_str()) > size_t(kMappedNameRoom)) {
        path.resize(BytesOfCharacters(path.c_str(), kMappedNameRoom));
        if (s) {
            Say(*s, UNZIP_MESSAGE_ERROR, "warning:  filename too long--truncating.\n");
            Say(*s, UNZIP_MESSAGE_ERROR, "[ %s ]\n", path.c_str());
        }
        result = 1;
        if (directoryEntry)
            while (!path.empty() && path.back() == '/')
                path.pop_back();
        // The cut may leave "." or ".." or nothing as the last component.
        size_t slash = path.rfind('/');
        const char* last = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (IsDotComponent(last) || *last == 0) {
            if (*last) DotComponentDropped(s, last, name);
            if (s) Say(*s, UNZIP_MESSAGE_ERROR, "conversion of [%s] failed\n", path.c_str());
            return 2;
        }
    }
    CopyCut(out, kNameRoom + 1, path.c_str());
    return result;
}

// Finds or makes the folders of relative (a mapped path without its file
// name) below the destination, never through a link. 0, 1 (a link in the
// way: warning, skipped) or 2 (a file in the way, or no folder could be made).
int MakeMemberFolders(UnzipState& s, const char* relative) {
    size_t failedLength = 0;
    int status = DosTreeFolder(s.tree, relative, true, &s.folder, &failedLength);
    if (status == DOS_TREE_OK) return 0;
    std::string prefix(relative, failedLength);
    JoinPaths(s, prefix.c_str(), s.outputPath);
    if (status == DOS_TREE_LINK) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  is a symbolic link--skipping [%s]\n", s.outputPath,
            s.storedName);
        return 1;
    }
    if (status == DOS_TREE_NOT_FOLDER) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  exists but is not a directory\n", s.outputPath);
        Say(s, UNZIP_MESSAGE_ERROR, "unable to process [%s]\n", s.storedName);
        return 2;
    }
    int error = DosTreeError(s.tree);
    Say(s, UNZIP_MESSAGE_ERROR, "%s: %s\n", s.outputPath,
        error ? strerror(error) : "cannot create directory");
    Say(s, UNZIP_MESSAGE_ERROR, "Unable to process [%s]\n", s.storedName);
    return 2;
}

// The host's permission bits for the member's file: a Unix host's own nine
// bits when it gave any, else read-only or not by the writable bit.
unsigned OutputPermissions(const UnzipState& s) {
    if (s.memberHost == ZIP_HOST_UNIX && (s.permissions & 0777)) return s.permissions & 0777u;
    return (s.permissions & 0x80) ? 0666 : 0444;
}

void Decode(UnzipState& s) {
    switch (s.localHeader.method) {
        case ZIP_METHOD_STORED:
            CopyStored(s);
            break;
        case ZIP_METHOD_SHRUNK:
            ExpandShrunk(s);
            break;
        case ZIP_METHOD_REDUCED1:
        case ZIP_METHOD_REDUCED1 + 1:
        case ZIP_METHOD_REDUCED1 + 2:
        case ZIP_METHOD_REDUCED4:
            ExpandReduced(s, s.localHeader.method - ZIP_METHOD_REDUCED1 + 1);
            break;
        case ZIP_METHOD_IMPLODED:
            ExpandImploded(s);
            break;
        default:
            break;
    }
    WriteOutBlock(s);
}

bool KnownMethod(unsigned method) { return method <= ZIP_METHOD_IMPLODED; }

void SayWriteFailure(UnzipState& s, int error) {
    Say(s, UNZIP_MESSAGE_ERROR, "Fatal write error.\n");
    Say(s, UNZIP_MESSAGE_ERROR, "%s: %s\n", s.outputPath, error ? strerror(error) : "write failed");
}

bool CrcMatches(UnzipState& s) {
    uint32_t crc = ~s.crcRegister;
    if (crc == s.expectedCrc) return true;
    Say(s, UNZIP_MESSAGE_CRC, "%-12s:  Bad CRC %08lx  (should be %08lx)\n", s.outputPath,
        static_cast<unsigned long>(crc), static_cast<unsigned long>(s.expectedCrc));
    s.summary.badMembers++;
    return false;
}

// -t and -p: the member decoded to nowhere, or to the data sink.
int DecodeOnly(UnzipState& s) {
    CopyCut(s.outputPath, kPathRoom, s.storedName);
    if (!KnownMethod(s.localHeader.method)) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  unknown compression method\n", s.outputPath);
        s.summary.badMembers++;
        return UNZIP_WARNING;
    }
    Decode(s);
    return CrcMatches(s) ? 0 : UNZIP_WARNING;
}

} // namespace

bool MapMemberNameQuietly(const char* name, unsigned host, unsigned flags, char* out) {
    bool directoryEntry = false;
    int r = MapName(nullptr, name, std::min(host, 10u), flags, out, directoryEntry);
    if (r > 1) return false;
    if (directoryEntry) strcat(out, "/");
    return true;
}

BitReader FillBits(UnzipState& s, BitReader bits) {
    if (LoadEightBytes(s, bits)) return bits;
    // Near a block's end or the member's: byte after byte.
    while (bits.held <= 56) {
        int byte = NextDataByte(s);
        if (byte < 0) break;
        bits.buffer |= uint64_t(byte) << bits.held;
        bits.held += 8;
        s.deliveredBytes++;
    }
    return bits;
}

BitReader RefillBits(UnzipState& s, BitReader bits, int n) {
    bits = FillBits(s, bits);
    if (bits.held >= n) return bits;
    // The data ends inside this value. A reader that refills two bytes at a
    // time finds nothing left now when it already took the last byte (it has
    // taken whole pairs up to the first one not fully used); otherwise it
    // takes the last byte, answers this value and finds nothing next time.
    if (!s.endOfData) {
        if (s.shortRead) {
            s.endOfData = true;
            bits.buffer = 0;
        } else {
            uint64_t total = s.deliveredBytes * 8;
            uint64_t used = total - uint64_t(bits.held);
            uint64_t fetched = std::min(total, (used + 15) / 16 * 16);
            if (fetched >= total)
                s.endOfData = true;
            else
                s.shortRead = true;
        }
    }
    bits.held = n; // zeros above what is left
    return bits;
}

void UpdateCrc32(UnzipState& s, const uint8_t* bytes, size_t n) {
    s.crcRegister = UnzipCrc32(s.crcRegister, bytes, n);
}

void WriteOutBlock(UnzipState& s) {
    if (s.outCount == 0) return;
    WriteOutBytes(s, s.outBuffer, s.outCount);
    s.outCount = 0;
}

void WriteOutBytes(UnzipState& s, const uint8_t* bytes, size_t count) {
    UpdateCrc32(s, bytes, count);
    if (s.options.mode == UNZIP_MODE_PIPE) {
        if (s.options.data) s.options.data(s.options.dataContext, bytes, count);
    } else if (s.outputFile && !s.writeFailed) {
        errno = 0;
        if (DosWrite(s.outputFile, bytes, count) < count) {
            // Decoding the rest into a full disk helps nobody: the member
            // ends here, as if its data had ended.
            SayWriteFailure(s, errno);
            s.writeFailed = true;
            s.endOfData = true;
            s.compressedLeft = 0;
        }
    }
    const uint64_t before = s.outPosition;
    s.summary.bytes += count;
    s.outPosition += count;
    // A long member shows its progress every MiB, not only at its end.
    if (s.options.progress && (before >> 20) != (s.outPosition >> 20))
        s.options.progress(s.options.progressContext, s.summary.members, s.summary.bytes);
}

int MapMemberName(UnzipState& s) {
    char mapped[kNameRoom + 1];
    int r = MapName(&s, s.memberName, s.memberHost, s.memberFlags, mapped, s.directoryEntry);
    if (r <= 1) CopyCut(s.memberName, sizeof s.memberName, mapped);
    return r;
}

int CreateOutputFile(UnzipState& s) {
    s.outputFile = DosTreeCreateTemp(s.tree, s.folder, OutputPermissions(s), s.tempName);
    if (!s.outputFile) {
        Say(s, UNZIP_MESSAGE_ERROR, "Can't create output: %s\n", s.outputPath);
        return 1;
    }
    return 0;
}

void FinishOutputFile(UnzipState& s) {
    // The file is closed first: a buffered write at the close would move the
    // time again.
    if (s.outputFile) DosClose(s.outputFile);
    s.outputFile = nullptr;
}

namespace {

// Puts the finished temporary file in place of hostName; 0 or 50.
int Commit(UnzipState& s, const std::string& hostName) {
    if (DosTreeCommit(s.tree, s.folder, s.tempName, hostName.c_str(), s.localHeader.date,
                      s.localHeader.time) != 0) {
        int error = DosTreeError(s.tree);
        Say(s, UNZIP_MESSAGE_ERROR, "Can't create output: %s (%s)\n", s.outputPath,
            strerror(error));
        DosTreeDiscard(s.tree, s.folder, s.tempName);
        return UNZIP_WRITE_FAILED;
    }
    return 0;
}

} // namespace

int ExtractMember(UnzipState& s) {
    s.bits = BitReader();
    s.endOfData = false;
    s.shortRead = false;
    s.deliveredBytes = 0;
    s.outCount = 0;
    s.outPosition = 0;
    s.crcRegister = 0xFFFFFFFFu;
    s.writeFailed = false;
    s.outputFile = nullptr;
    // History before the member's first byte reads as 0 for the decoders;
    // stored members read no history.
    if (s.localHeader.method != ZIP_METHOD_STORED) memset(s.outBuffer, 0, kOutputSize);
    s.compressedLeft = int64_t(std::min<uint64_t>(s.localHeader.compressedSize, INT64_MAX));
    s.uncompressedSize = s.localHeader.uncompressedSize;
    s.expectedCrc = s.localHeader.crc32;
    CopyCut(s.storedName, sizeof s.storedName, s.memberName);
    if (s.lowerCase) LowerCaseName(s.memberName);

    if (s.options.mode != UNZIP_MODE_EXTRACT) return DecodeOnly(s);

    int result = MapMemberName(s);
    if (result > 1) return UNZIP_BAD_NAME;
    // The destination is opened by the first member that writes below it.
    if (!s.tree && !(s.tree = DosTreeOpen(s.destination))) {
        Say(s, UNZIP_MESSAGE_ERROR, "error:  can't open destination [ %s ]\n", s.destination);
        return UNZIP_WRITE_FAILED;
    }
    if (s.directoryEntry) {
        if (s.localHeader.compressedSize != 0 || s.localHeader.uncompressedSize != 0) {
            // A name without a file part but with data: its folders stay.
            if (MakeMemberFolders(s, s.memberName) > 1) return UNZIP_BAD_NAME;
            Say(s, UNZIP_MESSAGE_ERROR, "conversion of [%s] failed\n", s.storedName);
            return UNZIP_BAD_NAME;
        }
        // Folders of their own: made, nothing else.
        return std::max(result, MakeMemberFolders(s, s.memberName));
    }
    JoinPaths(s, s.memberName, s.outputPath);
    if (!KnownMethod(s.localHeader.method)) {
        // Nothing is created for a member that cannot be decoded.
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  unknown compression method\n", s.outputPath);
        s.summary.badMembers++;
        return std::max(result, int(UNZIP_WARNING));
    }

    char* slash = strrchr(s.memberName, '/');
    std::string folderPath = slash ? std::string(s.memberName, size_t(slash - s.memberName)) : "";
    const char* fileName = slash ? slash + 1 : s.memberName;
    int folders = MakeMemberFolders(s, folderPath.c_str());
    JoinPaths(s, s.memberName, s.outputPath);
    if (folders == 1) return std::max(result, int(UNZIP_WARNING));
    if (folders > 1) return UNZIP_BAD_NAME;

    DosTreeEntry existing = DosTreeLookup(s.tree, s.folder, fileName);
    // Kept files are kept whatever their bits: a read-only one is no failure.
    if (existing.exists && !existing.isFolder && s.options.neverOverwrite) {
        Say(s, UNZIP_MESSAGE_INFO, "%s:  exists, not overwritten\n", s.outputPath);
        s.summary.skipped++;
        return result;
    }
    if (existing.exists && (existing.isFolder || (!existing.isLink && !existing.writable))) {
        Say(s, UNZIP_MESSAGE_ERROR, "Can't create output: %s\n", s.outputPath);
        return UNZIP_WRITE_FAILED;
    }
    std::string hostName = existing.exists ? existing.hostName : std::string(fileName);
    if (CreateOutputFile(s) != 0) return UNZIP_WRITE_FAILED;

    Decode(s);
    if (!s.writeFailed && DosClose(s.outputFile) != 0) {
        // Data the stand-in still held could not be written.
        SayWriteFailure(s, errno);
        s.writeFailed = true;
    } else if (s.writeFailed) {
        DosClose(s.outputFile);
    }
    s.outputFile = nullptr;
    if (s.writeFailed) {
        DosTreeDiscard(s.tree, s.folder, s.tempName);
        s.summary.badMembers++;
        return UNZIP_WRITE_FAILED;
    }
    FinishOutputFile(s);

    if (!CrcMatches(s)) {
        // Damaged output never takes the place of a file.
        if (existing.exists && !existing.isLink) {
            Say(s, UNZIP_MESSAGE_ERROR, "%s:  damaged output dropped, the existing file kept\n",
                s.outputPath);
            DosTreeDiscard(s.tree, s.folder, s.tempName);
            return UNZIP_WARNING;
        }
        result = UNZIP_WARNING;
    }
    if (existing.isLink) {
        Say(s, UNZIP_MESSAGE_ERROR, "%s:  symbolic link replaced by the member's file\n",
            s.outputPath);
        result = std::max(result, int(UNZIP_WARNING));
    }
    std::string key = std::to_string(s.folder) + '/' + hostName;
    auto earlier = s.written.find(key);
    if (earlier != s.written.end()) {
        Say(s, UNZIP_MESSAGE_ERROR,
            "warning:  [%s] and [%s] are both written as %s; the later one is kept\n",
            earlier->second.c_str(), s.storedName, s.outputPath);
        result = std::max(result, int(UNZIP_WARNING));
    }
    int committed = Commit(s, hostName);
    if (committed != 0) return committed;
    s.written[key] = s.storedName;
    return result;
}

} // namespace unzip
