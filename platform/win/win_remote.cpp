// Windows of other programs, for DDE. Each program of this user that runs the
// window system has a datagram socket and a list of its top-level windows in
// one folder under $XDG_RUNTIME_DIR (else the temporary folder). A window of
// another program is a local stand-in handle; DDE messages to it travel as
// packets, with atoms carried as their names and the memory block of an
// execute carried as its bytes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/win/win_internal.h"

namespace {

enum PacketKind : uint32_t { PACKET_POST = 1, PACKET_SEND = 2, PACKET_DONE = 3 };
enum WordKind : uint8_t { WORD_RAW = 0, WORD_ATOM = 1, WORD_BLOCK = 2, WORD_YOURS = 3 };

struct PacketHead {
    uint32_t kind = 0;
    int32_t fromPid = 0;
    uint32_t seq = 0;
    uint16_t toHwnd = 0; // HWND_BROADCAST: every top-level window there
    uint16_t msg = 0;
    uint16_t wParam = 0; // the sender's window
    uint8_t loKind = WORD_RAW, hiKind = WORD_RAW;
    uint16_t lo = 0, hi = 0;
    int64_t result = 0;
    uint32_t dataLen = 0;
    char loName[256] = {};
    char hiName[256] = {};
};

constexpr size_t kMaxData = 65535;

struct Copy {
    HGLOBAL local = 0;
    int pid = 0;
    HGLOBAL theirs = 0;
};

struct RemoteState {
    bool started = false;
    bool ready = false;
    int fd = -1;
    std::string folder;
    uint32_t seq = 0;
    std::map<std::pair<int, HWND>, HWND> proxies;
    std::vector<Copy> copies;
    int outstanding = 0;
    uint64_t lastPostMs = 0;
};

RemoteState rs;

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::string Folder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string base =
        runtime && *runtime ? runtime : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return base + "/kino-win-" + std::to_string(getuid()) + "-desk";
}

std::string SocketPath(int pid) { return rs.folder + "/" + std::to_string(pid) + ".sock"; }
std::string ListPath(int pid) { return rs.folder + "/" + std::to_string(pid) + ".win"; }

bool Alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::vector<int> Peers() {
    std::vector<int> pids;
    DIR* d = opendir(rs.folder.c_str());
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        int pid = atoi(name.c_str());
        if (pid <= 0 || pid == getpid()) continue;
        if (!Alive(pid)) {
            unlink(SocketPath(pid).c_str());
            unlink(ListPath(pid).c_str());
            continue;
        }
        pids.push_back(pid);
    }
    closedir(d);
    std::sort(pids.begin(), pids.end());
    return pids;
}

HWND Proxy(int pid, HWND theirs, const std::string& cls = "", const std::string& title = "") {
    if (!theirs) return 0;
    auto key = std::make_pair(pid, theirs);
    auto it = rs.proxies.find(key);
    if (it != rs.proxies.end() && WinFind(it->second)) return it->second;
    HWND h = WinNewHandle(WIN_OBJ_WINDOW);
    if (!h) return 0;
    WinWindow& w = WinTheCore().windows[h];
    w.hwnd = h;
    w.remotePid = pid;
    w.remoteHwnd = theirs;
    w.className = cls;
    w.text = title;
    rs.proxies[key] = h;
    return h;
}

// A word of lParam on its way out.
void Encode(WORD value, int toPid, bool blockAllowed, uint8_t& kind, uint16_t& word, char* name,
            std::vector<uint8_t>& data) {
    kind = WORD_RAW;
    word = value;
    for (auto it = rs.copies.begin(); it != rs.copies.end(); ++it)
        if (it->local == value && it->pid == toPid) {
            kind = WORD_YOURS;
            word = it->theirs;
            GlobalFree(it->local); // the answer goes back: this copy is done with
            rs.copies.erase(it);
            return;
        }
    if (blockAllowed && GlobalSize(value) > 0) {
        kind = WORD_BLOCK;
        DWORD n = std::min<DWORD>(GlobalSize(value), kMaxData);
        auto* p = static_cast<uint8_t*>(GlobalLock(value));
        data.assign(p, p + n);
        GlobalUnlock(value);
        return;
    }
    if (value >= 0xC000 && GlobalGetAtomName(value, name, 256) > 0) kind = WORD_ATOM;
}

WORD Decode(uint8_t kind, uint16_t word, const char* name, int fromPid, const uint8_t* data,
            uint32_t dataLen) {
    switch (kind) {
        case WORD_ATOM:
            return GlobalAddAtom(name);
        case WORD_YOURS:
            return word;
        case WORD_BLOCK: {
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, dataLen);
            if (!h) return 0;
            if (dataLen) memcpy(GlobalLock(h), data, dataLen);
            GlobalUnlock(h);
            rs.copies.push_back(Copy{h, fromPid, word});
            return h;
        }
        default:
            return word;
    }
}

bool SendPacket(int pid, const PacketHead& head, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> buf(sizeof head + data.size());
    PacketHead h = head;
    h.dataLen = uint32_t(data.size());
    memcpy(buf.data(), &h, sizeof h);
    if (!data.empty()) memcpy(buf.data() + sizeof h, data.data(), data.size());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketPath(pid);
    if (path.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return sendto(rs.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == ssize_t(buf.size());
}

PacketHead Outgoing(uint32_t kind, int pid, HWND toHwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                    std::vector<uint8_t>& data) {
    PacketHead h;
    h.kind = kind;
    h.fromPid = getpid();
    h.toHwnd = toHwnd;
    h.msg = msg;
    h.wParam = wParam;
    Encode(LOWORD(DWORD(lParam)), pid, false, h.loKind, h.lo, h.loName, data);
    // The messages whose high word is a memory block (the way the installer's
    // client reads them): execute commands, data, poke, advise options.
    bool block =
        msg == WM_DDE_EXECUTE || msg == WM_DDE_DATA || msg == WM_DDE_POKE || msg == WM_DDE_ADVISE;
    Encode(HIWORD(DWORD(lParam)), pid, block, h.hiKind, h.hi, h.hiName, data);
    return h;
}

// Carries out one packet that arrived. Answers true for the DONE of `waitSeq`.
bool Handle(const PacketHead& h, const uint8_t* data, uint32_t waitSeq, LRESULT* result) {
    if (h.kind == PACKET_DONE) {
        if (h.seq == waitSeq) {
            if (result) *result = LRESULT(h.result);
            return true;
        }
        return false;
    }
    if (rs.outstanding > 0) --rs.outstanding;
    HWND from = Proxy(h.fromPid, h.wParam);
    WORD lo = Decode(h.loKind, h.lo, h.loName, h.fromPid, data, h.dataLen);
    WORD hi = Decode(h.hiKind, h.hi, h.hiName, h.fromPid, data, h.dataLen);
    LPARAM lParam = MAKELPARAM(lo, hi);
    if (h.kind == PACKET_POST) {
        if (WinFind(h.toHwnd) && !WinFind(h.toHwnd)->remotePid)
            WinPostInternal(h.toHwnd, h.msg, from, lParam);
        return false;
    }
    LRESULT r = 0;
    if (h.toHwnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        for (HWND w : WinTheCore().order)
            if (WinWindow* win = WinFind(w);
                win && !win->parent && !win->remotePid && win->kind != WIN_KIND_MESSAGEBOX)
                tops.push_back(w);
        for (HWND w : tops)
            SendMessage(w, h.msg, from, lParam);
    } else if (WinFind(h.toHwnd) && !WinFind(h.toHwnd)->remotePid) {
        r = SendMessage(h.toHwnd, h.msg, from, lParam);
    }
    PacketHead done;
    done.kind = PACKET_DONE;
    done.fromPid = getpid();
    done.seq = h.seq;
    done.result = r;
    SendPacket(h.fromPid, done, {});
    return false;
}

// Takes the packets waiting; with waitSeq, until its DONE came or timeoutMs passed.
bool Receive(uint32_t waitSeq, int timeoutMs, LRESULT* result) {
    if (rs.fd < 0) return false;
    uint64_t until = NowMs() + uint64_t(std::max(timeoutMs, 0));
    std::vector<uint8_t> buf(sizeof(PacketHead) + kMaxData + 16);
    for (;;) {
        ssize_t n = recv(rs.fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n >= ssize_t(sizeof(PacketHead))) {
            PacketHead h;
            memcpy(&h, buf.data(), sizeof h);
            if (h.dataLen > size_t(n) - sizeof h) continue; // a cut packet is dropped
            if (Handle(h, buf.data() + sizeof h, waitSeq, result) && waitSeq) return true;
            continue;
        }
        if (n >= 0) continue;
        if (!waitSeq) return false;
        int64_t left = int64_t(until) - int64_t(NowMs());
        if (left <= 0) return false;
        pollfd p{rs.fd, POLLIN, 0};
        poll(&p, 1, int(std::min<int64_t>(left, 100)));
    }
}

void WriteList() {
    if (!rs.started || !rs.ready) return;
    std::string tmp = ListPath(getpid()) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return;
    for (HWND h : WinTheCore().order) {
        WinWindow* w = WinFind(h);
        if (!w || w->parent || w->remotePid || w->kind == WIN_KIND_MESSAGEBOX) continue;
        fprintf(f, "%u\t%s\t%s\n", unsigned(h), w->className.c_str(), w->text.c_str());
    }
    fclose(f);
    rename(tmp.c_str(), ListPath(getpid()).c_str());
}

} // namespace

bool WinRemoteStart() {
    rs = RemoteState{};
    rs.folder = Folder();
    mkdir(rs.folder.c_str(), 0700);
    struct stat st;
    if (stat(rs.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    rs.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (rs.fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketPath(getpid());
    if (path.size() >= sizeof addr.sun_path) {
        close(rs.fd);
        rs.fd = -1;
        return false;
    }
    unlink(path.c_str());
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(rs.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(rs.fd);
        rs.fd = -1;
        return false;
    }
    int size = 1 << 20;
    setsockopt(rs.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    rs.started = true;
    return true;
}

void WinRemoteStop() {
    if (rs.fd >= 0) close(rs.fd);
    if (rs.started) {
        unlink(SocketPath(getpid()).c_str());
        unlink(ListPath(getpid()).c_str());
    }
    rs = RemoteState{};
}

void WinRemoteReady() {
    if (rs.ready || !rs.started) return;
    rs.ready = true;
    WriteList();
}

bool WinRemoteIsReady(int pid) {
    struct stat st;
    return stat(ListPath(pid).c_str(), &st) == 0;
}

void WinRemotePublish() { WriteList(); }

bool WinRemotePost(WinWindow& proxy, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!rs.started || !Alive(proxy.remotePid)) return false;
    std::vector<uint8_t> data;
    PacketHead h =
        Outgoing(PACKET_POST, proxy.remotePid, proxy.remoteHwnd, msg, wParam, lParam, data);
    if (!SendPacket(proxy.remotePid, h, data)) return false;
    ++rs.outstanding;
    rs.lastPostMs = NowMs();
    return true;
}

LRESULT WinRemoteSend(WinWindow& proxy, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!rs.started || !Alive(proxy.remotePid)) return 0;
    int pid = proxy.remotePid;
    std::vector<uint8_t> data;
    PacketHead h = Outgoing(PACKET_SEND, pid, proxy.remoteHwnd, msg, wParam, lParam, data);
    h.seq = ++rs.seq;
    if (!SendPacket(pid, h, data)) return 0;
    LRESULT r = 0;
    Receive(h.seq, 5000, &r);
    return r;
}

void WinRemoteBroadcastSend(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!rs.started) return;
    for (int pid : Peers()) {
        std::vector<uint8_t> data;
        PacketHead h = Outgoing(PACKET_SEND, pid, HWND_BROADCAST, msg, wParam, lParam, data);
        h.seq = ++rs.seq;
        if (!SendPacket(pid, h, data)) continue;
        Receive(h.seq, 5000, nullptr);
    }
}

HWND WinRemoteFindWindow(LPCSTR className, LPCSTR windowName) {
    if (!rs.started) return 0;
    for (int pid : Peers()) {
        FILE* f = fopen(ListPath(pid).c_str(), "r");
        if (!f) continue;
        char line[1024];
        HWND found = 0;
        while (!found && fgets(line, sizeof line, f)) {
            std::string l = line;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            size_t t1 = l.find('\t'), t2 = l.find('\t', t1 == std::string::npos ? 0 : t1 + 1);
            if (t1 == std::string::npos || t2 == std::string::npos) continue;
            std::string cls = l.substr(t1 + 1, t2 - t1 - 1), title = l.substr(t2 + 1);
            if (className && strcasecmp(cls.c_str(), className) != 0) continue;
            if (windowName && strcasecmp(title.c_str(), windowName) != 0) continue;
            found = Proxy(pid, HWND(atoi(l.c_str())), cls, title);
        }
        fclose(f);
        if (found) return found;
    }
    return 0;
}

bool WinRemoteAlive(WinWindow& proxy) { return Alive(proxy.remotePid); }

void WinRemoteService() { Receive(0, 0, nullptr); }

int WinRemoteFds(int* fds, int max) {
    if (rs.fd < 0) return 0;
    if (fds && max > 0) fds[0] = rs.fd;
    return 1;
}

bool WinRemoteBusy() {
    if (rs.outstanding <= 0) return false;
    if (NowMs() - rs.lastPostMs > 5000) {
        rs.outstanding = 0;
        return false;
    }
    return true;
}
