#include "platform/pc/headless/script.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace {

std::string Lower(std::string word) {
    for (char& c : word)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// A whole word of decimal digits (or 0x and hex digits) up to limit.
bool Number(const std::string& word, uint64_t limit, uint64_t& value) {
    if (word.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        start = 2;
    }
    value = 0;
    for (size_t i = start; i < word.size(); i++) {
        int c = static_cast<unsigned char>(word[i]);
        int digit = std::isdigit(c)                       ? c - '0'
                    : base == 16 && std::isxdigit(c) != 0 ? std::tolower(c) - 'a' + 10
                                                          : -1;
        if (digit < 0) return false;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > limit) return false;
    }
    return true;
}

bool KeyCodes(const std::vector<std::string>& words, PcScriptEvent& event) {
    if (words.size() < 2 || words.size() > 3) return false;
    const std::string& name = words[1];
    std::string lower = Lower(name);
    auto one = [&](uint8_t code) {
        event.codes[0] = code;
        event.codeCount = 1;
        return words.size() == 2;
    };
    if (lower.size() > 2 && lower.compare(0, 2, "0x") == 0) {
        for (size_t i = 1; i < words.size(); i++) {
            uint64_t code = 0;
            if (Lower(words[i]).compare(0, 2, "0x") != 0 || !Number(words[i], 0xFF, code))
                return false;
            event.codes[event.codeCount++] = uint8_t(code);
        }
        return true;
    }
    if (name.size() == 1) return one(uint8_t(name[0]));
    if (lower == "esc") return one(0x1B);
    if (lower == "enter") return one(0x0D);
    if (lower == "space") return one(0x20);
    uint64_t n = 0;
    if (lower[0] == 'f' && Number(lower.substr(1), 10, n) && n >= 1 && words.size() == 2) {
        event.codes[0] = 0;
        event.codes[1] = uint8_t(0x3B + n - 1);
        event.codeCount = 2;
        return true;
    }
    return false;
}

bool Coordinate(const std::string& word, int& value) {
    uint64_t n = 0;
    if (!Number(word, 0xFFFF, n)) return false;
    value = int(n);
    return true;
}

bool ParseLine(std::vector<std::string>& words, PcScript& script, PcScriptEvent& event,
               bool& isEvent) {
    isEvent = false;
    if (words.size() == 1 && Lower(words[0]) == "nomouse") {
        script.noMouse = true;
        return true;
    }
    const std::string when = Lower(words[0]);
    if (when.size() < 3 || when[1] != '=' || (when[0] != 'f' && when[0] != 't')) return false;
    event.atFrame = when[0] == 'f';
    if (!Number(when.substr(2), UINT64_MAX / 16, event.when)) return false;
    words.erase(words.begin());
    if (words.empty()) return false;
    const std::string action = Lower(words[0]);
    isEvent = true;
    if (action == "key") {
        event.action = PcScriptAction::Key;
        return KeyCodes(words, event);
    }
    if (action == "mouse") {
        event.action = PcScriptAction::Mouse;
        return words.size() == 3 && Coordinate(words[1], event.x) && Coordinate(words[2], event.y);
    }
    if (action == "signal") {
        event.action = PcScriptAction::Signal;
        static const struct {
            const char* name;
            int number;
        } kSignals[] = {{"int", SIGINT}, {"hup", SIGHUP}, {"term", SIGTERM}};
        if (words.size() != 2) return false;
        for (const auto& known : kSignals)
            if (Lower(words[1]) == known.name) event.signal = known.number;
        return event.signal != 0;
    }
    if (action == "button") {
        event.action = PcScriptAction::Button;
        uint64_t mask = 0;
        if (words.size() != 2 || !Number(words[1], 7, mask)) return false;
        event.buttons = uint16_t(mask);
        return true;
    }
    return false;
}

} // namespace

bool PcParseScript(const std::string& text, PcScript& script, std::string& error) {
    script = PcScript{};
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        number++;
        std::istringstream in(line);
        std::vector<std::string> words;
        std::string word;
        while (in >> word) {
            // A '#' after "key" is the key itself, anywhere else a comment.
            bool keyArgument = words.size() == 2 && Lower(words[1]) == "key";
            if (word[0] == '#' && !(keyArgument && word == "#")) break;
            words.push_back(word);
        }
        if (words.empty()) continue;
        PcScriptEvent event;
        event.line = number;
        bool isEvent = false;
        if (!ParseLine(words, script, event, isEvent)) {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        if (isEvent) script.events.push_back(event);
    }
    return true;
}
