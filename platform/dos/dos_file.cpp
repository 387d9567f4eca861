// Files with DOS text mode, and the file-system calls, over POSIX descriptors.
#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Large enough that block-sized reads and writes (512 to 8192 bytes) cost a
// system call only every few dozen blocks.
constexpr size_t kBufferSize = 65536;

} // namespace

struct DosFile {
    int fd = -1;
    bool text = false;
    bool canRead = false;
    bool canWrite = false;
    bool failed = false; // a write went wrong; DosClose reports it
    // The buffer holds either bytes read ahead (buffer[pos..len) unread) or
    // bytes waiting to be written (buffer[0..len)), never both.
    enum { Idle, Reading, Writing } state = Idle;
    size_t pos = 0;
    size_t len = 0;
    // A file over bytes in memory (DosOpenMemory) has no descriptor: its
    // reads and seeks go to these instead.
    const unsigned char* memory = nullptr;
    size_t memorySize = 0;
    off_t memoryAt = 0;
    unsigned char buffer[kBufferSize];
};

namespace {

// read(2) and lseek(2), or their twins over a memory file.
ssize_t RawRead(DosFile* file, void* out, size_t count) {
    if (file->memory == nullptr) return ::read(file->fd, out, count);
    if (file->memoryAt >= off_t(file->memorySize)) return 0;
    size_t n = std::min(count, file->memorySize - size_t(file->memoryAt));
    std::memcpy(out, file->memory + file->memoryAt, n);
    file->memoryAt += off_t(n);
    return ssize_t(n);
}

off_t RawSeek(DosFile* file, off_t offset, int whence) {
    if (file->memory == nullptr) return lseek(file->fd, offset, whence);
    off_t base = whence == SEEK_CUR   ? file->memoryAt
                 : whence == SEEK_END ? off_t(file->memorySize)
                                      : 0;
    if (base + offset < 0) return -1;
    file->memoryAt = base + offset;
    return file->memoryAt;
}

bool WriteAll(int fd, const unsigned char* data, size_t count, size_t& written) {
    written = 0;
    while (written < count) {
        ssize_t n = ::write(fd, data + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += size_t(n);
    }
    return true;
}

bool Flush(DosFile* file) {
    if (file->state != DosFile::Writing) return true;
    size_t written = 0;
    bool ok = WriteAll(file->fd, file->buffer, file->len, written);
    file->state = DosFile::Idle;
    file->pos = file->len = 0;
    if (!ok) file->failed = true;
    return ok;
}

// Gives up the bytes read ahead, moving the descriptor back to the first of them.
void DropReadAhead(DosFile* file) {
    if (file->state != DosFile::Reading) return;
    off_t unread = off_t(file->len - file->pos);
    if (unread > 0) RawSeek(file, -unread, SEEK_CUR);
    file->state = DosFile::Idle;
    file->pos = file->len = 0;
}

bool StartReading(DosFile* file) {
    if (!file->canRead) return false;
    if (file->state == DosFile::Writing && !Flush(file)) return false;
    if (file->state != DosFile::Reading) {
        file->state = DosFile::Reading;
        file->pos = file->len = 0;
    }
    return true;
}

bool StartWriting(DosFile* file) {
    if (!file->canWrite) return false;
    DropReadAhead(file);
    if (file->state != DosFile::Writing) {
        file->state = DosFile::Writing;
        file->pos = file->len = 0;
    }
    return true;
}

// Refills an empty read buffer; false at the end of the file or on failure.
bool Fill(DosFile* file) {
    if (file->pos < file->len) return true;
    file->pos = file->len = 0;
    for (;;) {
        ssize_t n = RawRead(file, file->buffer, kBufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        file->len = size_t(n);
        return true;
    }
}

// One byte as the program sees it: in text mode a CR LF pair is one LF, also
// when the pair straddles two buffer fills; a lone CR stays. -1 at the end.
int GetByte(DosFile* file) {
    if (!Fill(file)) return -1;
    int c = file->buffer[file->pos++];
    if (c == '\r' && file->text && Fill(file) && file->buffer[file->pos] == '\n') {
        ++file->pos;
        c = '\n';
    }
    return c;
}

bool PutRaw(DosFile* file, unsigned char c) {
    if (file->len >= kBufferSize && !Flush(file)) return false;
    if (file->len >= kBufferSize) return false;
    file->state = DosFile::Writing;
    file->buffer[file->len++] = c;
    return true;
}

// An existing file that nobody may write is refused for writing, as DOS
// refuses a read-only file; the mode bits decide, also for root.
bool ReadOnlyFile(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

DosFile* OpenHost(const std::string& host, int flags, bool text, bool canRead, bool canWrite) {
    int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    DosFile* file = new DosFile;
    file->fd = fd;
    file->text = text;
    file->canRead = canRead;
    file->canWrite = canWrite;
    return file;
}

unsigned CurrentUmask() {
    mode_t mask = umask(022);
    umask(mask);
    return unsigned(mask);
}

} // namespace

DosFile* DosFileFromDescriptor(int fd, bool canRead, bool canWrite) {
    DosFile* file = new DosFile;
    file->fd = fd;
    file->canRead = canRead;
    file->canWrite = canWrite;
    return file;
}

bool DosTimeToHost(uint16_t dosDate, uint16_t dosTime, time_t& when) {
    int year = 1980 + (dosDate >> 9), month = (dosDate >> 5) & 15, day = dosDate & 31;
    int hours = dosTime >> 11, minutes = (dosTime >> 5) & 63, seconds = (dosTime & 31) * 2;
    // A field out of its range (month 0, 61 minutes, ...) names no time.
    if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 || seconds > 59)
        return false;
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    local.tm_isdst = -1;
    when = mktime(&local);
    return when != time_t(-1);
}

DosFile* DosOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    int access = 0;
    bool update = false, binary = false;
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
    for (const char* m = mode + 1; *m != '\0'; ++m) {
        if (*m == '+')
            update = true;
        else if (*m == 'b')
            binary = true;
        else if (*m != 't')
            return nullptr;
    }
    bool canRead = kind == 'r' || update;
    bool canWrite = kind != 'r' || update;
    access = update ? O_RDWR : (kind == 'r' ? O_RDONLY : O_WRONLY);
    if (kind == 'w') access |= O_CREAT | O_TRUNC;
    if (kind == 'a') access |= O_CREAT | O_APPEND;

    std::string host;
    if (!DosHostPath(path, host)) return nullptr;
    if (canWrite && ReadOnlyFile(host)) return nullptr;
    // Without "b" a file is in text mode, as with DOS compilers.
    return OpenHost(host, access, !binary, canRead, canWrite);
}

DosFile* DosCreate(const char* path, unsigned permissions) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return nullptr;
    if (ReadOnlyFile(host)) return nullptr;
    unsigned bits = permissions & 07777;
    DosFile* file = OpenHost(host, O_WRONLY | O_CREAT | O_TRUNC, false, false, true);
    if (file == nullptr) return nullptr;
    // A replaced file takes the new bits too; the open descriptor still
    // writes when they make the file read-only.
    fchmod(file->fd, mode_t(bits & ~CurrentUmask()));
    return file;
}

size_t DosRead(DosFile* file, void* buffer, size_t count) {
    if (file == nullptr || buffer == nullptr || !StartReading(file)) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    if (file->text) {
        while (done < count) {
            int c = GetByte(file);
            if (c < 0) break;
            out[done++] = (unsigned char)c;
        }
        return done;
    }
    while (done < count) {
        if (file->pos == file->len && count - done >= kBufferSize) {
            ssize_t n = RawRead(file, out + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
            continue;
        }
        if (!Fill(file)) break;
        size_t n = file->len - file->pos;
        if (n > count - done) n = count - done;
        std::memcpy(out + done, file->buffer + file->pos, n);
        file->pos += n;
        done += n;
    }
    return done;
}

size_t DosWrite(DosFile* file, const void* buffer, size_t count) {
    if (file == nullptr || buffer == nullptr || !StartWriting(file)) return 0;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    if (file->text) {
        for (size_t i = 0; i < count; ++i) {
            if (in[i] == '\n' && !PutRaw(file, '\r')) return i;
            if (!PutRaw(file, in[i])) return i;
        }
        return count;
    }
    if (file->len + count > kBufferSize && !Flush(file)) return 0;
    file->state = DosFile::Writing;
    // After a failed write nothing more is held back, so that every later
    // write that comes up short shows it in its own count.
    if (file->len + count <= kBufferSize && !file->failed) {
        std::memcpy(file->buffer + file->len, in, count);
        file->len += count;
        return count;
    }
    // Writes of a whole buffer or more go straight out, so a short write
    // shows in the count.
    size_t written = 0;
    if (!WriteAll(file->fd, in, count, written)) file->failed = true;
    return written;
}

char* DosGets(char* buffer, int size, DosFile* file) {
    if (file == nullptr || buffer == nullptr || size <= 0 || !StartReading(file)) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = GetByte(file);
        if (c < 0) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    if (n == 0 && size > 1) return nullptr;
    return buffer;
}

int DosPuts(const char* text, DosFile* file) {
    if (text == nullptr || file == nullptr) return -1;
    size_t length = std::strlen(text);
    return DosWrite(file, text, length) == length ? 0 : -1;
}

long DosTell(DosFile* file) {
    if (file == nullptr) return -1;
    off_t at = RawSeek(file, 0, SEEK_CUR);
    if (at < 0) return -1;
    if (file->state == DosFile::Reading) at -= off_t(file->len - file->pos);
    if (file->state == DosFile::Writing) at += off_t(file->len);
    return long(at);
}

int DosSeek(DosFile* file, long offset, int whence) {
    if (file == nullptr) return -1;
    off_t target = 0;
    int from = SEEK_SET;
    switch (whence) {
        case DOS_SEEK_SET:
            target = offset;
            break;
        case DOS_SEEK_CUR: {
            long at = DosTell(file);
            if (at < 0) return -1;
            target = off_t(at) + offset;
            break;
        }
        case DOS_SEEK_END:
            target = offset;
            from = SEEK_END;
            break;
        default:
            return -1;
    }
    if (!Flush(file)) return -1;
    DropReadAhead(file);
    if (from == SEEK_SET && target < 0) return -1;
    return RawSeek(file, target, from) < 0 ? -1 : 0;
}

int DosClose(DosFile* file) {
    if (file == nullptr) return -1;
    bool ok = Flush(file) && !file->failed;
    if (file->memory == nullptr && ::close(file->fd) != 0) ok = false;
    delete file;
    return ok ? 0 : -1;
}

DosFile* DosOpenMemory(const void* bytes, size_t size, bool text) {
    if (bytes == nullptr && size > 0) return nullptr;
    DosFile* file = new DosFile;
    // A valid pointer even for no bytes, so that the file counts as in memory.
    static const unsigned char kNothing = 0;
    file->memory = size > 0 ? static_cast<const unsigned char*>(bytes) : &kNothing;
    file->memorySize = size;
    file->text = text;
    file->canRead = true;
    return file;
}

bool DosStat(const char* path, DosFileStatus& status) {
    status = DosFileStatus{};
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return false;
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return false;
    status.exists = true;
    status.isDirectory = S_ISDIR(info.st_mode);
    status.writable = (info.st_mode & 0222) != 0;
    status.size = uint32_t(uint64_t(info.st_size) & 0xFFFFFFFFu);
    status.fullSize = uint64_t(info.st_size);
    return true;
}

int DosMakeDir(const char* path) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return -1;
    return mkdir(host.c_str(), 0777) == 0 ? 0 : -1;
}

int DosSetFileTime(const char* path, uint16_t dosDate, uint16_t dosTime) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return -1;
    time_t when;
    if (!DosTimeToHost(dosDate, dosTime, when)) return -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, host.c_str(), times, 0) == 0 ? 0 : -1;
}

int DosSetPermissions(const char* path, unsigned permissions) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return -1;
    return chmod(host.c_str(), mode_t(permissions & 07777)) == 0 ? 0 : -1;
}

int DosRemove(const char* path) {
    std::string host;
    if (path == nullptr || !DosHostPath(path, host)) return -1;
    return unlink(host.c_str()) == 0 ? 0 : -1;
}
