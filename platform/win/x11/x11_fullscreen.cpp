#include "platform/win/x11/x11_fullscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct FullScreenQuery {
    Display* display = nullptr;
    bool opened = false; // an open was tried: a display that is missing is not asked again
    Atom activeWindow = None;
    Atom wmState = None;
    Atom fullScreen = None;
    Atom wmPid = None;
};

FullScreenQuery gQuery;

// Xlib reports a window that vanished between two requests through the
// process's error handler; its default ends the program.
bool gXError = false;
int NoteError(Display*, XErrorEvent*) {
    gXError = true;
    return 0;
}

// Reads a property of 32-bit items; answers the count read (0 when absent).
unsigned long ReadLongs(Display* d, Window w, Atom property, Atom type, unsigned long* out,
                        unsigned long capacity) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    const int status = XGetWindowProperty(d, w, property, 0, static_cast<long>(capacity), False,
                                          type, &actualType, &actualFormat, &count, &after, &bytes);
    unsigned long read = 0;
    if (status == Success && bytes && actualType == type && actualFormat == 32) {
        // Xlib hands 32-bit items to the client as longs.
        const long* items = reinterpret_cast<const long*>(bytes);
        for (; read < count && read < capacity; ++read)
            out[read] = static_cast<unsigned long>(items[read]);
    }
    if (bytes) XFree(bytes);
    return read;
}

bool Open() {
    FullScreenQuery& q = gQuery;
    if (q.opened) return q.display != nullptr;
    q.opened = true;
    q.display = XOpenDisplay(nullptr);
    if (!q.display) return false;
    q.activeWindow = XInternAtom(q.display, "_NET_ACTIVE_WINDOW", False);
    q.wmState = XInternAtom(q.display, "_NET_WM_STATE", False);
    q.fullScreen = XInternAtom(q.display, "_NET_WM_STATE_FULLSCREEN", False);
    q.wmPid = XInternAtom(q.display, "_NET_WM_PID", False);
    return true;
}

} // namespace

bool X11ActiveWindowFullScreen(const int* exemptPids, size_t count) {
    if (!Open()) return false;
    FullScreenQuery& q = gQuery;
    Display* d = q.display;
    XErrorHandler previous = XSetErrorHandler(NoteError);
    gXError = false;

    bool full = false;
    unsigned long active = 0;
    if (ReadLongs(d, DefaultRootWindow(d), q.activeWindow, XA_WINDOW, &active, 1) == 1 &&
        active != None) {
        unsigned long states[32];
        const unsigned long n = ReadLongs(d, active, q.wmState, XA_ATOM, states, 32);
        for (unsigned long i = 0; i < n; ++i)
            if (states[i] == q.fullScreen) full = true;
        unsigned long pid = 0;
        if (full && ReadLongs(d, active, q.wmPid, XA_CARDINAL, &pid, 1) == 1) {
            for (size_t i = 0; i < count; ++i)
                if (exemptPids[i] > 0 && static_cast<unsigned long>(exemptPids[i]) == pid)
                    full = false;
        }
    }
    XSync(d, False); // errors of the requests above arrive before the handler goes back
    XSetErrorHandler(previous);
    return full && !gXError;
}

void X11FullScreenClose() {
    if (gQuery.display) XCloseDisplay(gQuery.display);
    gQuery = FullScreenQuery{};
}

bool X11DisplayOpens(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}
