#include "platform/pc/term/term_input.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// Longest CSI sequence worth waiting for; longer ones are dropped.
constexpr size_t kMaxSequence = 32;

void Key(PcTermEvent& event, uint8_t code) {
    event.kind = PcTermEventKind::Key;
    event.codes[0] = code;
    event.codeCount = 1;
}

void Scan(PcTermEvent& event, uint8_t scan) {
    event.kind = PcTermEventKind::Key;
    event.codes[0] = 0;
    event.codes[1] = scan;
    event.codeCount = 2;
}

// F1-F10 (index 0-9) with the modifier of a CSI sequence (1 + bits: 1 Shift,
// 2 Alt, 4 Ctrl), looked at as the BIOS does: Alt, then Ctrl, then Shift.
void FunctionKey(PcTermEvent& event, int index, int modifier) {
    if (index >= 10) return Scan(event, uint8_t(kPcScanF11 + index - 10));
    int bits = modifier > 1 ? modifier - 1 : 0;
    Scan(event, PcFunctionKeyScan(unsigned(index), bits & 2, bits & 4, bits & 1));
}

// Cursor keys and the like by the final letter of "ESC [" or "ESC O".
bool LetterKey(PcTermEvent& event, uint8_t final, int modifier) {
    switch (final) {
        case 'A':
            Scan(event, 0x48);
            return true;
        case 'B':
            Scan(event, 0x50);
            return true;
        case 'C':
            Scan(event, 0x4D);
            return true;
        case 'D':
            Scan(event, 0x4B);
            return true;
        case 'H':
            Scan(event, 0x47);
            return true;
        case 'F':
            Scan(event, 0x4F);
            return true;
        case 'Z':
            Scan(event, 0x0F);
            return true; // Shift+Tab
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            FunctionKey(event, final - 'P', modifier);
            return true;
        default:
            return false;
    }
}

// "ESC [ n ~" keys by n.
void TildeKey(PcTermEvent& event, int n, int modifier) {
    switch (n) {
        case 1:
        case 7:
            return Scan(event, 0x47);
        case 2:
            return Scan(event, 0x52);
        case 3:
            return Scan(event, 0x53);
        case 4:
        case 8:
            return Scan(event, 0x4F);
        case 5:
            return Scan(event, 0x49);
        case 6:
            return Scan(event, 0x51);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return FunctionKey(event, n - 11, modifier);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FunctionKey(event, n - 12, modifier);
        case 23:
        case 24:
            return FunctionKey(event, n - 13, modifier);
        default:
            return;
    }
}

// xterm's SGR report: button code, column, row; 'M' press or motion, 'm' release.
void MouseReport(PcTermEvent& event, const int* params, int count, uint8_t final) {
    if (count < 3) return;
    int code = params[0];
    if (code & 64) return; // the wheel
    event.kind = PcTermEventKind::Mouse;
    event.column = params[1];
    event.row = params[2];
    int button = code & 3;
    bool motion = (code & 32) != 0;
    uint16_t bit = button == 0 ? 1 : button == 1 ? 4 : button == 2 ? 2 : 0;
    // Held buttons are tracked by the caller from press and release; a motion
    // report carries the button that is held.
    event.buttons = (final == 'M' && (bit != 0 || motion)) ? bit : 0;
}

size_t Csi(const uint8_t* bytes, size_t count, bool idle, PcTermEvent& event) {
    // bytes[0] is Esc, bytes[1] '['.
    bool sgrMouse = count > 2 && bytes[2] == '<';
    size_t i = sgrMouse ? 3 : 2;
    int params[8] = {};
    int n = 0;
    bool any = false;
    for (; i < count; i++) {
        uint8_t b = bytes[i];
        if (b >= '0' && b <= '9') {
            if (n < 8) params[n] = std::min(params[n] * 10 + (b - '0'), 100000);
            any = true;
        } else if (b == ';') {
            if (n < 8) n++;
            any = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            int total = any ? n + 1 : 0;
            if (sgrMouse) {
                if (b == 'M' || b == 'm') MouseReport(event, params, std::min(total, 8), b);
            } else if (b == '~') {
                TildeKey(event, params[0], total > 1 ? params[1] : 1);
            } else {
                LetterKey(event, b, total > 1 ? params[1] : 1);
            }
            return i + 1;
        } else if (b < 0x20 || b > 0x7E) {
            // Not part of a sequence: the sequence is dropped up to here.
            return i;
        }
    }
    if (count >= kMaxSequence || idle) return count;
    return 0;
}

} // namespace

size_t PcTermParse(const uint8_t* bytes, size_t count, bool idle, PcTermEvent& event) {
    event = PcTermEvent{};
    if (count == 0) return 0;
    uint8_t b = bytes[0];
    if (b == kEsc) {
        if (count == 1) {
            if (!idle) return 0;
            Key(event, kEsc);
            return 1;
        }
        if (bytes[1] == '[') return Csi(bytes, count, idle, event);
        if (bytes[1] == 'O') {
            if (count == 2) {
                if (!idle) return 0;
                Key(event, kEsc);
                return 1;
            }
            if (LetterKey(event, bytes[2], 1)) return 3;
        }
        Key(event, kEsc);
        return 1;
    }
    if (b == 0x7F) {
        Key(event, 0x08); // Backspace
        return 1;
    }
    if (b < 0x80) {
        Key(event, b);
        return 1;
    }
    // A character beyond ASCII (UTF-8) has no code of the DOS character set
    // that the player knows: its bytes are skipped.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length > count && !idle) return 0;
    return std::min(length, count);
}

PcTermArea PcTermFit(int columns, int rows, int cellWidth, int cellHeight) {
    PcTermArea area;
    if (columns <= 0 || rows <= 0) return area;
    if (cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = 8;
        cellHeight = 16;
    }
    // Width in cells for the full height: rows x cellHeight x 4/3 pixels wide.
    long w = (long(rows) * cellHeight * 4 + long(cellWidth) * 3 / 2) / (long(cellWidth) * 3);
    long h = rows;
    if (w > columns) {
        w = columns;
        h = (long(columns) * cellWidth * 3 + long(cellHeight) * 2) / (long(cellHeight) * 4);
        h = std::clamp<long>(h, 1, rows);
    }
    w = std::max<long>(w, 1);
    area.columns = int(w);
    area.rows = int(h);
    area.column = (columns - area.columns) / 2;
    area.row = (rows - area.rows) / 2;
    return area;
}

void PcTermCellToPlane(const PcTermArea& area, int column, int row, int& x, int& y) {
    // Reports count cells from 1; the middle of the cell is taken.
    int cx = column - 1 - area.column, cy = row - 1 - area.row;
    int w = std::max(area.columns, 1), h = std::max(area.rows, 1);
    x = (2 * cx + 1) * 640 / (2 * w);
    y = (2 * cy + 1) * 200 / (2 * h);
}
