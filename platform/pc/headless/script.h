// The input script of the headless driver, one event a line:
//   f=<n> <event>      due once the n-th frame wait has begun (n from 1)
//   t=<units> <event>  due once the virtual time has reached <units>
//   <event>: key esc|enter|space|f1..f10|<one character>|0xNN [0xNN]
//            mouse <x> <y>     (a position on the 640 x 200 plane)
//            button <mask>     (bits 0-2: left, right, middle)
//            signal int|hup|term  (the process gets SIGINT, SIGHUP or SIGTERM)
//   nomouse                    (a line of its own: no mouse driver)
// '#' begins a comment (a lone '#' after "key" is the key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PcScriptAction { Key, Mouse, Button, Signal };

struct PcScriptEvent {
    bool atFrame = false; // f=: when counts frame waits; t=: timer units
    uint64_t when = 0;
    PcScriptAction action = PcScriptAction::Key;
    uint8_t codes[2] = {};
    unsigned codeCount = 0;
    int x = 0, y = 0;     // mouse
    uint16_t buttons = 0; // button
    int signal = 0;       // signal: SIGINT, SIGHUP or SIGTERM
    unsigned line = 0;    // for messages
};

struct PcScript {
    std::vector<PcScriptEvent> events; // in the order of the lines
    bool noMouse = false;
};

// Answers false with "line N: ..." in error at the first line it cannot read.
bool PcParseScript(const std::string& text, PcScript& script, std::string& error);
