// The terminal driver: its byte-to-key decoding and picture fit as tables,
// then the real player in a tmux pane, typed at and read back.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/term/term_input.h"
#include "tools/lpf_writer.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct ParseCase {
    const char* bytes;
    bool idle;
    size_t used;
    PcTermEventKind kind;
    std::vector<uint8_t> codes;
};

TEST(TermInput, BytesBecomePcKeyCodes) {
    const ParseCase cases[] = {
        {"q", false, 1, PcTermEventKind::Key, {'q'}},
        {"\r", false, 1, PcTermEventKind::Key, {0x0D}},
        {" ", false, 1, PcTermEventKind::Key, {0x20}},
        {"+", false, 1, PcTermEventKind::Key, {'+'}},
        {"\x7f", false, 1, PcTermEventKind::Key, {0x08}},
        {"\x03", false, 1, PcTermEventKind::Key, {0x03}},
        // A lone Esc waits for a possible sequence, then is the key.
        {"\x1b", false, 0, PcTermEventKind::None, {}},
        {"\x1b", true, 1, PcTermEventKind::Key, {0x1B}},
        // Esc typed just before another key stays Esc.
        {"\x1bq", false, 1, PcTermEventKind::Key, {0x1B}},
        {"\x1b\x1b", false, 1, PcTermEventKind::Key, {0x1B}},
        // Function keys in both forms terminals send.
        {"\x1bOP", false, 3, PcTermEventKind::Key, {0, 0x3B}},
        {"\x1bOS", false, 3, PcTermEventKind::Key, {0, 0x3E}},
        {"\x1b[11~", false, 5, PcTermEventKind::Key, {0, 0x3B}},
        {"\x1b[15~", false, 5, PcTermEventKind::Key, {0, 0x3F}},
        {"\x1b[17~", false, 5, PcTermEventKind::Key, {0, 0x40}},
        {"\x1b[21~", false, 5, PcTermEventKind::Key, {0, 0x44}},
        {"\x1b[24~", false, 5, PcTermEventKind::Key, {0, 0x86}},
        // Modified: Shift, Ctrl and Alt F-keys have scan codes of their own.
        {"\x1b[1;2P", false, 6, PcTermEventKind::Key, {0, 0x54}},
        {"\x1b[15;5~", false, 7, PcTermEventKind::Key, {0, 0x62}},
        {"\x1b[21;3~", false, 7, PcTermEventKind::Key, {0, 0x71}},
        {"\x1b[A", false, 3, PcTermEventKind::Key, {0, 0x48}},
        {"\x1b[D", false, 3, PcTermEventKind::Key, {0, 0x4B}},
        {"\x1b[Z", false, 3, PcTermEventKind::Key, {0, 0x0F}},
        {"\x1b[6~", false, 4, PcTermEventKind::Key, {0, 0x51}},
        // Incomplete sequences wait; unknown ones are taken and dropped.
        {"\x1b[1", false, 0, PcTermEventKind::None, {}},
        {"\x1b[1", true, 3, PcTermEventKind::None, {}},
        {"\x1b[99~", false, 5, PcTermEventKind::None, {}},
        // Characters beyond ASCII have no DOS code here: skipped whole.
        {"\xc3\xa9", false, 2, PcTermEventKind::None, {}},
        {"\xe2\x82", false, 0, PcTermEventKind::None, {}},
    };
    for (const ParseCase& c : cases) {
        std::vector<uint8_t> in = Bytes(c.bytes);
        PcTermEvent event;
        size_t used = PcTermParse(in.data(), in.size(), c.idle, event);
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(int(event.kind), int(c.kind));
        if (c.kind == PcTermEventKind::Key) {
            std::vector<uint8_t> got(event.codes, event.codes + event.codeCount);
            EXPECT_EQ(got, c.codes);
        }
    }
}

TEST(TermInput, SgrMouseReportsMoveAndPress) {
    PcTermEvent event;
    std::vector<uint8_t> press = Bytes("\x1b[<0;10;5M");
    EXPECT_EQ(PcTermParse(press.data(), press.size(), false, event), press.size());
    EXPECT_EQ(int(event.kind), int(PcTermEventKind::Mouse));
    EXPECT_EQ(event.column, 10);
    EXPECT_EQ(event.row, 5);
    EXPECT_EQ(event.buttons, 1);
    std::vector<uint8_t> motion = Bytes("\x1b[<35;11;6M");
    PcTermParse(motion.data(), motion.size(), false, event);
    EXPECT_EQ(event.buttons, 0);
    EXPECT_EQ(event.column, 11);
    std::vector<uint8_t> release = Bytes("\x1b[<2;11;6m");
    PcTermParse(release.data(), release.size(), false, event);
    EXPECT_EQ(event.buttons, 0);
    std::vector<uint8_t> wheel = Bytes("\x1b[<64;11;6M");
    PcTermParse(wheel.data(), wheel.size(), false, event);
    EXPECT_EQ(int(event.kind), int(PcTermEventKind::None));
}

TEST(TermInput, PictureFitsAtFourToThreeCentred) {
    struct Case {
        int columns, rows, cellWidth, cellHeight;
        PcTermArea want;
    };
    const Case cases[] = {
        // Cells of unknown size count as 8 x 16: a cell row is two pixels' worth.
        {160, 50, 0, 0, {13, 0, 133, 50}},
        {80, 24, 0, 0, {8, 0, 64, 24}},
        // A narrow terminal: full width, rows cut down and centred.
        {40, 50, 0, 0, {0, 17, 40, 15}},
        {160, 50, 10, 20, {13, 0, 133, 50}},
        {100, 30, 9, 18, {10, 0, 80, 30}},
        {1, 1, 0, 0, {0, 0, 1, 1}},
        {0, 10, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PcTermArea got = PcTermFit(c.columns, c.rows, c.cellWidth, c.cellHeight);
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(got.column, c.want.column);
        EXPECT_EQ(got.row, c.want.row);
        EXPECT_EQ(got.columns, c.want.columns);
        EXPECT_EQ(got.rows, c.want.rows);
    }
    int x = 0, y = 0;
    PcTermArea area = PcTermFit(160, 50, 0, 0);
    PcTermCellToPlane(area, 14, 1, x, y); // the first cell of the picture
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    PcTermCellToPlane(area, 146, 50, x, y); // the last
    EXPECT_EQ(x, 637);
    EXPECT_EQ(y, 198);
}

// ---- The player in a tmux pane ------------------------------------------------

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// One colour of a pane cell, as tmux reports it.
struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The cells of one line of "capture-pane -e": the colours in force and the
// character, one entry a column.
struct Cell {
    Rgb fg, bg;
    bool space = true;
};

std::vector<Cell> ParseLine(const std::string& line) {
    std::vector<Cell> cells;
    Rgb fg, bg;
    bool reverse = false;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find('m', i);
            if (end == std::string::npos) break;
            std::vector<int> params;
            std::stringstream ss(line.substr(i + 2, end - i - 2));
            std::string part;
            while (std::getline(ss, part, ';'))
                params.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
            if (params.empty()) params.push_back(0);
            for (size_t k = 0; k < params.size(); k++) {
                int p = params[k];
                if (p == 0) {
                    fg = bg = Rgb{};
                    reverse = false;
                }
                if (p == 7) reverse = true;
                if (p == 27) reverse = false;
                if (p == 39) fg = Rgb{};
                if (p == 49) bg = Rgb{};
                if ((p == 38 || p == 48) && k + 4 < params.size() && params[k + 1] == 2) {
                    Rgb v{params[k + 2], params[k + 3], params[k + 4]};
                    (p == 38 ? fg : bg) = v;
                    k += 4;
                }
            }
            i = end + 1;
            continue;
        }
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        Cell cell;
        cell.fg = reverse ? bg : fg;
        cell.bg = reverse ? fg : bg;
        cell.space = c == ' ';
        cells.push_back(cell);
        i += length;
    }
    return cells;
}

bool Shows(const Cell& cell, const Rgb& colour) {
    return cell.bg == colour || (!cell.space && cell.fg == colour);
}

class TmuxPane : public testing::Test {
  protected:
    void SetUp() override {
        if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        char pattern[] = "/tmp/kino_term_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        socket_ = dir_ + "/tmux.sock";
        Write("red.anm", Solid(255, 0, 0));
        Write("green.anm", Solid(0, 255, 0));
    }
    void TearDown() override {
        if (dir_.empty()) return;
        Tmux("kill-server");
        std::filesystem::remove_all(dir_);
    }

    // A still picture of one colour, 10 frames.
    static std::vector<uint8_t> Solid(uint8_t r, uint8_t g, uint8_t b) {
        LpfFramesOptions options;
        options.palette[3] = r;
        options.palette[4] = g;
        options.palette[5] = b;
        std::vector<std::vector<uint8_t>> frames(10, std::vector<uint8_t>(64000, 1));
        return LpfBuildFile(LpfAnimationFromFrames(frames, options));
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        LpfSaveFile(dir_ + "/" + name, bytes);
    }

    std::string Tmux(const std::string& args) {
        return Shell("tmux -S " + Quote(socket_) + " " + args + " 2>/dev/null");
    }

    // Starts the player in a pane of columns x rows; the shell around it keeps
    // the terminal's settings before and after, and the player's pid.
    void Start(const std::string& playerArgs, int columns = 160, int rows = 50,
               const std::string& stats = "") {
        std::string player = std::string(KINO_BIN_DIR) + "/kinovue";
        std::string inner = "echo $$ > pid; exec env KINOVUE_DRIVER=term " +
                            (stats.empty() ? "" : "KINOVUE_TERM_STATS=" + Quote(stats) + " ") +
                            Quote(player) + " " + playerArgs;
        std::string script = "cd " + Quote(dir_) + " && ulimit -c 0; stty -g > before; sh -c " +
                             Quote(inner) + "; echo $? > status; stty -g > after; sleep 60";
        Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " " + Quote("sh -c " + Quote(script)));
    }

    std::vector<std::string> Capture() {
        std::string text = Tmux("capture-pane -p -e -N -t 0");
        std::vector<std::string> lines;
        std::stringstream ss(text);
        std::string line;
        while (std::getline(ss, line))
            lines.push_back(line);
        return lines;
    }

    // The columns of one pane row that show the colour, as first and last.
    bool Span(const std::vector<std::string>& lines, size_t row, const Rgb& colour, int& first,
              int& last) {
        first = last = -1;
        if (row >= lines.size()) return false;
        std::vector<Cell> cells = ParseLine(lines[row]);
        for (size_t x = 0; x < cells.size(); x++) {
            if (!Shows(cells[x], colour)) continue;
            if (first < 0) first = int(x);
            last = int(x);
        }
        return first >= 0;
    }

    // Waits (up to 10 s) until the middle row of the pane shows the colour.
    bool WaitForColour(const Rgb& colour, size_t row) {
        for (int i = 0; i < 100; i++) {
            int first, last;
            if (Span(Capture(), row, colour, first, last)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool WaitForFile(const std::string& name) {
        for (int i = 0; i < 100; i++) {
            if (std::filesystem::exists(dir_ + "/" + name) && !ReadFile(dir_ + "/" + name).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string dir_, socket_;
};

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};

TEST_F(TmuxPane, PlaysWithKeysAndGivesTheTerminalBack) {
    Start("-s -l0 red.anm green.anm");
    ASSERT_TRUE(WaitForColour(kRed, 25));
    int first, last;
    ASSERT_TRUE(Span(Capture(), 25, kRed, first, last));
    // 4:3 in 160 x 50 cells of 1:2: 133 columns, centred.
    EXPECT_EQ(first, 13);
    EXPECT_EQ(last, 145);
    // Esc ends the first animation (it would loop for ever), Q the run.
    Tmux("send-keys -t 0 Escape");
    ASSERT_TRUE(WaitForColour(kGreen, 25));
    Tmux("send-keys -t 0 q");
    ASSERT_TRUE(WaitForFile("status"));
    ASSERT_TRUE(WaitForFile("after"));
    EXPECT_EQ(ReadFile(dir_ + "/status"), "0\n");
    EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
    // Back on the normal screen: no picture is left in the pane.
    EXPECT_FALSE(Span(Capture(), 25, kGreen, first, last));
}

// Frame waits the player made, from the figures it leaves at the end.
long Waits(const std::string& stats) {
    std::string figures = ReadFile(stats);
    size_t at = figures.find("waits ");
    return at == std::string::npos ? -1 : std::atol(figures.c_str() + at + 6);
}

TEST_F(TmuxPane, RateAndPauseKeysReachThePlayer) {
    // One frame a second, then F1: sixty.
    Start("-s -l0 -f1 red.anm", 160, 50, dir_ + "/fast");
    ASSERT_TRUE(WaitForColour(kRed, 25));
    Tmux("send-keys -t 0 F1");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Tmux("send-keys -t 0 q");
    ASSERT_TRUE(WaitForFile("after"));
    EXPECT_GT(Waits(dir_ + "/fast"), 40);
    TearDown();
    SetUp();
    // Sixty a second, then Space: the frames stop.
    Start("-s -l0 -f60 red.anm", 160, 50, dir_ + "/paused");
    ASSERT_TRUE(WaitForColour(kRed, 25));
    Tmux("send-keys -t 0 Space");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Tmux("send-keys -t 0 q");
    ASSERT_TRUE(WaitForFile("after"));
    long waits = Waits(dir_ + "/paused");
    EXPECT_GT(waits, 0);
    EXPECT_LT(waits, 60);
    EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
}

TEST_F(TmuxPane, RedrawsAtTheNewSizeWhenTheTerminalChanges) {
    Start("-s -l0 red.anm");
    ASSERT_TRUE(WaitForColour(kRed, 25));
    Tmux("resize-window -t 0 -x 80 -y 24");
    bool resized = false;
    int first = -1, last = -1;
    size_t height = 0;
    for (int i = 0; i < 50 && !resized; i++) {
        std::vector<std::string> lines = Capture();
        height = lines.size();
        resized =
            lines.size() == 24 && Span(lines, 12, kRed, first, last) && first == 8 && last == 71;
        if (!resized) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(resized) << height << " rows, red from " << first << " to " << last;
    Tmux("send-keys -t 0 q");
    ASSERT_TRUE(WaitForFile("after"));
    EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
}

TEST_F(TmuxPane, SignalsAndCrashesGiveTheTerminalBack) {
    // SIGTERM stops the player as Q does; a crash ends it, and the terminal
    // is put back either way.
    struct Case {
        int sig;
        int status;
    };
    for (Case c : {Case{SIGTERM, 0}, Case{SIGSEGV, 128 + SIGSEGV}}) {
        int sig = c.sig;
        SCOPED_TRACE(sig);
        TearDown();
        SetUp();
        Start("-s -l0 red.anm");
        ASSERT_TRUE(WaitForColour(kRed, 25));
        ASSERT_TRUE(WaitForFile("pid"));
        pid_t pid = std::atoi(ReadFile(dir_ + "/pid").c_str());
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        ASSERT_TRUE(WaitForFile("after"));
        EXPECT_EQ(ReadFile(dir_ + "/status"), std::to_string(c.status) + "\n");
        EXPECT_EQ(ReadFile(dir_ + "/after"), ReadFile(dir_ + "/before"));
        int first, last;
        EXPECT_FALSE(Span(Capture(), 25, kRed, first, last));
    }
}

TEST_F(TmuxPane, LinesSaidDuringThePictureShowAfterIt) {
    // A name that cannot be played, met while a picture is shown: its line
    // is on the text screen afterwards, after Q and after a crash alike.
    struct Case {
        int sig; // 0: Q
        int status;
    };
    for (Case c : {Case{0, 1}, Case{SIGSEGV, 128 + SIGSEGV}}) {
        SCOPED_TRACE(c.sig);
        TearDown();
        SetUp();
        Start("-s -l0 red.anm nosuch.anm green.anm");
        ASSERT_TRUE(WaitForColour(kRed, 25));
        Tmux("send-keys -t 0 Escape");
        ASSERT_TRUE(WaitForColour(kGreen, 25));
        if (c.sig == 0) {
            Tmux("send-keys -t 0 q");
        } else {
            ASSERT_TRUE(WaitForFile("pid"));
            pid_t pid = std::atoi(ReadFile(dir_ + "/pid").c_str());
            ASSERT_GT(pid, 0);
            kill(pid, c.sig);
        }
        ASSERT_TRUE(WaitForFile("after"));
        EXPECT_EQ(ReadFile(dir_ + "/status"), std::to_string(c.status) + "\n");
        std::string text;
        for (const std::string& line : Capture())
            text += line + "\n";
        EXPECT_NE(text.find("kinovue: nosuch.anm: not found"), std::string::npos) << text;
    }
}

// A terminal that stops reading (a frozen connection): the player cannot
// draw, so frames go off the screen, but not off the clock, and it still
// ends on time and gives the terminal back.
TEST(TermPty, AStalledTerminalDropsFramesButKeepsTheClock) {
    char pattern[] = "/tmp/kino_term_pty_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(LpfMakeFrames("noise", 45, 320, 200, frames));
    LpfFramesOptions options;
    options.palette = LpfRainbowPalette();
    ASSERT_TRUE(
        LpfSaveFile(dir + "/noise.anm", LpfBuildFile(LpfAnimationFromFrames(frames, options))));
    std::string player = std::string(KINO_BIN_DIR) + "/kinovue";
    std::string stats = dir + "/stats";
    struct winsize size = {};
    size.ws_col = 160;
    size.ws_row = 50;
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KINOVUE_DRIVER", "term", 1);
        setenv("KINOVUE_TERM_STATS", stats.c_str(), 1);
        std::string file = dir + "/noise.anm";
        execl(player.c_str(), player.c_str(), "-s", "-o", "-f30", file.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Nothing is read from the terminal until the player has ended.
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; i++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "the player did not end with its terminal stalled";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 45 frames at 30 in 18 ticks: 45 x 153 units, about 1.5 s.
    EXPECT_LT(seconds, 4.0);
    std::string figures = ReadFile(stats);
    auto figure = [&](const std::string& name) {
        size_t at = figures.find(name + " ");
        return at == std::string::npos ? -1L : std::atol(figures.c_str() + at + name.size() + 1);
    };
    EXPECT_EQ(figure("waits"), 45);
    EXPECT_GT(figure("dropped"), 0);
    EXPECT_LT(figure("drawn"), 45);
    // The clock went on: no frame wait began more than a period late.
    EXPECT_LT(figure("worst_late_units"), 153) << figures;
    std::filesystem::remove_all(dir);
}

} // namespace
