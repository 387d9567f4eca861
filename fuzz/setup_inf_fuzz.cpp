// SETUP.INF text of any kind: the parser fills its tables within their
// sizes, every query answers without reading past them, and the execute
// strings of the Program Manager stand-in parse or are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/shell/shell_menu.h"
#include "setup/setup_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    ParseSetupInf(text.data());
    char buffer[256];
    for (uint16_t code = 1; code <= 23; ++code) {
        if (code == SI_FINDFILE) continue;
        for (uint16_t index = 0; index < 4; ++index)
            GetSetupInfo(code, index, buffer);
    }
    for (uint16_t index = 0; index < setupInfo.fileCount; ++index) {
        GetSetupInfo(SI_FILENAME, index, buffer);
        GetSetupInfo(SI_FINDFILE, 0, buffer);
    }
    std::vector<ShellCommand> commands;
    ShellParseCommands(std::string(reinterpret_cast<const char*>(data), size), commands);
    return 0;
}
