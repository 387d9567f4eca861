// What a terminal sends, turned into what a PC keyboard and mouse give: the
// bytes of a terminal in raw mode (characters, escape sequences of function
// and cursor keys, xterm's SGR mouse reports) to DOS key codes and pointer
// positions. Plain functions over bytes, so tests need no terminal.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PcTermEventKind : uint8_t {
    None,  // bytes taken that mean nothing to the player (an unknown sequence)
    Key,   // codes[0..codeCount) for the type-ahead buffer: one code, or 0 and a scan code
    Mouse, // the pointer at column, row (1-based cells) with buttons held
};

struct PcTermEvent {
    PcTermEventKind kind = PcTermEventKind::None;
    uint8_t codes[2] = {};
    unsigned codeCount = 0;
    int column = 0, row = 0;
    uint16_t buttons = 0; // bits 0 left, 1 right, 2 middle
};

// Takes one event from the start of bytes[0..count). Answers the number of
// bytes it took, or 0 when the bytes are the start of a sequence still to be
// completed. idle says no further byte came for a while: a lone Esc (or the
// start of a sequence that never completed) is then the Esc key. An Esc
// followed by anything that cannot continue a sequence is the Esc key too,
// so Esc typed quickly before another key is not lost.
size_t PcTermParse(const uint8_t* bytes, size_t count, bool idle, PcTermEvent& event);

// Where the 4:3 picture goes in a terminal of columns x rows cells of
// cellWidth x cellHeight pixels (0 when unknown: 8 x 16 is taken): the
// largest such rectangle, centred. Positions count from 0.
struct PcTermArea {
    int column = 0, row = 0, columns = 0, rows = 0;
};
PcTermArea PcTermFit(int columns, int rows, int cellWidth, int cellHeight);

// A cell of the picture area to the mouse driver's 640 x 200 plane.
void PcTermCellToPlane(const PcTermArea& area, int column, int row, int& x, int& y);
