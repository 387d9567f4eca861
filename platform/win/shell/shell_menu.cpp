// Desktop entries, directory entries and merged menus for the Program
// Manager stand-in.
#include "platform/win/shell/shell_menu.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dos/dos.h"

namespace fs = std::filesystem;

namespace {

const char kVendor[] = "progman";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string FromEnvironment(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + fallbackBelowHome;
}

// Writes a file whole, through a temporary name, so that a reader never sees
// half of it.
bool WriteWhole(const fs::path& path, const std::string& content) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        out.flush();
        if (!out) return false;
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// The escapes of a desktop entry's string values.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    // Leading blanks of a value are dropped by readers unless escaped.
    if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
    return out;
}

std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// A group name as a menu name: no "/" (it separates menu paths).
std::string MenuName(const std::string& groupName) {
    std::string name;
    for (char c : groupName)
        name += c == '/' ? '-' : c;
    return name;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// The suite's programs read PROJECTS.ZVT from their working directory, which
// Setup writes at the top of the installed tree: the nearest folder at or
// above the program's that holds one, else the program's own folder.
std::string WorkingFolder(const fs::path& program) {
    fs::path folder = program.parent_path();
    for (fs::path here = folder; !here.empty(); here = here.parent_path()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(here, error)) {
            std::string name = entry.path().filename().string();
            std::string lower;
            for (char c : name)
                lower += Lower(c);
            if (lower == "projects.zvt") return here.string();
        }
        if (here == here.root_path()) break;
    }
    return folder.string();
}

// libpng reports failures by longjmp: nothing here lives across it.
bool WritePng(FILE* file, const uint8_t* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, 32, 32, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 32; ++y)
        png_write_row(png, pixels + size_t(y) * 32 * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A 32 x 32 program icon: a window with a title bar in a colour of the title.
bool WriteIcon(const fs::path& path, const std::string& title) {
    uint32_t hash = 2166136261u;
    for (char c : title)
        hash = (hash ^ uint8_t(c)) * 16777619u;
    uint8_t r = uint8_t(64 + (hash & 0x7F)), g = uint8_t(64 + ((hash >> 8) & 0x7F)),
            b = uint8_t(96 + ((hash >> 16) & 0x7F));
    std::vector<uint8_t> pixels(32 * 32 * 4, 0);
    for (int y = 3; y < 29; ++y)
        for (int x = 2; x < 30; ++x) {
            uint8_t* p = &pixels[size_t(y * 32 + x) * 4];
            bool edge = y == 3 || y == 28 || x == 2 || x == 29;
            bool bar = y < 9;
            p[0] = edge ? 32 : bar ? r : 240;
            p[1] = edge ? 32 : bar ? g : 240;
            p[2] = edge ? 32 : bar ? b : 240;
            p[3] = 255;
        }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = WritePng(file, pixels.data());
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool IsPictureFile(const fs::path& path) {
    std::string extension;
    for (char c : path.extension().string())
        extension += Lower(c);
    return extension == ".png" || extension == ".svg" || extension == ".xpm";
}

} // namespace

ShellPaths ShellUserPaths() {
    return ShellPaths{FromEnvironment("XDG_DATA_HOME", ".local/share"),
                      FromEnvironment("XDG_CONFIG_HOME", ".config")};
}

std::string ShellId(const std::string& name) {
    std::string id;
    bool dash = false;
    for (char c : name) {
        char l = Lower(c);
        bool word = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
        if (word) {
            if (dash && !id.empty()) id += '-';
            id += l;
            dash = false;
        } else {
            dash = true;
        }
    }
    return id.empty() ? std::string("group") : id;
}

bool ShellIsStartUpGroup(const std::string& groupName) { return ShellId(groupName) == "startup"; }

bool ShellCreateGroup(const ShellPaths& paths, const std::string& groupName) {
    if (ShellIsStartUpGroup(groupName)) return true;
    std::string id = std::string(kVendor) + "-" + ShellId(groupName);
    std::string directory = "[Desktop Entry]\n"
                            "Type=Directory\n"
                            "Name=" +
                            EscapeValue(groupName) +
                            "\n"
                            "Icon=folder\n";
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n"
                       "  <Name>Applications</Name>\n"
                       "  <DefaultAppDirs/>\n"
                       "  <DefaultDirectoryDirs/>\n"
                       "  <Menu>\n"
                       "    <Name>" +
                       EscapeXml(MenuName(groupName)) +
                       "</Name>\n"
                       "    <Directory>" +
                       id +
                       ".directory</Directory>\n"
                       "    <Include>\n"
                       "      <Category>X-Progman-" +
                       ShellId(groupName) +
                       "</Category>\n"
                       "    </Include>\n"
                       "  </Menu>\n"
                       "</Menu>\n";
    return WriteWhole(fs::path(paths.dataHome) / "desktop-directories" / (id + ".directory"),
                      directory) &&
           WriteWhole(fs::path(paths.configHome) / "menus" / "applications-merged" / (id + ".menu"),
                      menu);
}

std::string ShellExecArgument(const std::string& argument) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    for (char c : argument)
        if (std::strchr(kReserved, c) != nullptr) quote = true;
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (quote) quoted += '"';
    // The string escapes come on top: every backslash doubled, "%" written twice.
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

bool ShellAddItem(const ShellPaths& paths, const std::string& groupName, const ShellItem& item,
                  std::string* written) {
    std::vector<std::string> words = SplitBlanks(item.commandLine);
    if (words.empty()) return false;
    std::string program;
    if (!DosHostPath(words[0].c_str(), program)) return false;
    program = fs::absolute(program).lexically_normal().string();
    struct stat info;
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    std::string exec = ShellExecArgument(program);
    for (size_t i = 1; i < words.size(); ++i)
        exec += " " + ShellExecArgument(words[i]);

    std::string groupId = ShellId(groupName);
    std::string itemId =
        ShellId(item.title.empty() ? fs::path(program).stem().string() : item.title);
    bool startUp = ShellIsStartUpGroup(groupName);
    std::string fileId = std::string(kVendor) + "-" + groupId + "-" + itemId;

    std::string icon;
    std::string iconHost;
    if (!item.iconPath.empty() && DosHostPath(item.iconPath.c_str(), iconHost) &&
        IsPictureFile(iconHost) && fs::exists(iconHost)) {
        icon = fs::absolute(iconHost).lexically_normal().string();
    } else {
        fs::path picture =
            fs::path(paths.dataHome) / "icons" / "hicolor" / "32x32" / "apps" / (fileId + ".png");
        if (!WriteIcon(picture, item.title)) return false;
        icon = picture.string();
    }

    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=" +
                        EscapeValue(item.title.empty() ? itemId : item.title) +
                        "\n"
                        "Exec=" +
                        exec +
                        "\n"
                        "Path=" +
                        EscapeValue(WorkingFolder(program)) +
                        "\n"
                        "Icon=" +
                        EscapeValue(icon) +
                        "\n"
                        "Terminal=false\n";
    if (!startUp) entry += "Categories=X-Progman-" + groupId + ";\n";
    fs::path target = startUp ? fs::path(paths.configHome) / "autostart" / (fileId + ".desktop")
                              : fs::path(paths.dataHome) / "applications" / (fileId + ".desktop");
    if (!WriteWhole(target, entry)) return false;
    if (written != nullptr) *written = target.string();
    return true;
}

bool ShellParseCommands(const std::string& text, std::vector<ShellCommand>& commands) {
    commands.clear();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
    };
    skipBlanks();
    if (i >= text.size()) return false;
    while (i < text.size()) {
        if (text[i] != '[') return false;
        ++i;
        ShellCommand command;
        while (i < text.size() && text[i] != '(' && text[i] != ']')
            command.name += text[i++];
        while (!command.name.empty() && command.name.back() == ' ')
            command.name.pop_back();
        if (i < text.size() && text[i] == '(') {
            ++i;
            std::string argument;
            bool quoted = false, closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (quoted) {
                    if (c == '"')
                        quoted = false;
                    else
                        argument += c;
                } else if (c == '"') {
                    quoted = true;
                } else if (c == ',') {
                    command.arguments.push_back(Trimmed(argument));
                    argument.clear();
                } else if (c == ')') {
                    command.arguments.push_back(Trimmed(argument));
                    closed = true;
                    break;
                } else {
                    argument += c;
                }
            }
            if (!closed) return false;
        }
        if (i >= text.size() || text[i] != ']') return false;
        ++i;
        if (command.name.empty()) return false;
        commands.push_back(command);
        skipBlanks();
    }
    return true;
}
