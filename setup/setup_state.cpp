// The installer's shared state, path joining and message boxes.
#include "setup/setup_state.h"

#include <cstring>

SetupState setup;

const char kSetupCaption[] = "Install";

namespace {

// Message texts are at most 198 characters; a formatted one at most 199.
constexpr int kTextBuffer = 200;
// The platform's formatter writes at most 1024 characters and a zero.
constexpr size_t kFormatMax = 1025;

} // namespace

const char* DirSeparator(const char* dir) {
    size_t length = dir != nullptr ? std::strlen(dir) : 0;
    return length > 0 && dir[length - 1] == '\\' ? "" : "\\";
}

int SetupFormatV(char* out, size_t size, const char* format, va_list args) {
    if (out == nullptr || size == 0) return 0;
    char full[kFormatMax];
    int length = wvsprintf(full, format != nullptr ? format : "", args);
    if (length < 0) length = 0;
    if (size_t(length) > size - 1) length = int(size - 1);
    std::memcpy(out, full, size_t(length));
    out[length] = '\0';
    return length;
}

int SetupFormat(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = SetupFormatV(out, size, format, args);
    va_end(args);
    return length;
}

int ShowMessage(HINSTANCE instance, HWND owner, UINT id, const char* caption, unsigned type, ...) {
    char format[kTextBuffer], text[kTextBuffer];
    if (LoadString(instance, id, format, kTextBuffer - 1) <= 0) format[0] = '\0';
    va_list args;
    va_start(args, type);
    SetupFormatV(text, sizeof text, format, args);
    va_end(args);
    return MessageBox(owner, text, caption, UINT(type));
}
