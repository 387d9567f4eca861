#include "platform/pc/term/held_stderr.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The handlers read it: plain descriptors, -1 when nothing is held.
struct HeldStderr {
    volatile sig_atomic_t savedFd = -1; // where standard error went before
    volatile sig_atomic_t heldFd = -1;  // the memory file that stands in for it
};

HeldStderr gHeld;

void WriteOut(int fd, const char* bytes, ssize_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, size_t(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= n;
    }
}

} // namespace

void TermHoldStderr() {
    if (gHeld.savedFd >= 0 || !isatty(2)) return;
    int held = memfd_create("kinovue-stderr", MFD_CLOEXEC);
    if (held < 0) return;
    std::fflush(stderr);
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(held, 2) < 0) {
        if (saved >= 0) close(saved);
        close(held);
        return;
    }
    gHeld.heldFd = held;
    gHeld.savedFd = saved;
}

void TermReleaseStderr() {
    int saved = gHeld.savedFd, held = gHeld.heldFd;
    if (saved < 0) return;
    gHeld.savedFd = -1;
    gHeld.heldFd = -1;
    dup2(saved, 2);
    close(saved);
    if (lseek(held, 0, SEEK_SET) == 0) {
        char buffer[512];
        ssize_t n;
        while ((n = read(held, buffer, sizeof buffer)) > 0)
            WriteOut(2, buffer, n);
    }
    close(held);
}
