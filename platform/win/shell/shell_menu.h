// The desktop side of the Program Manager stand-in: a group becomes a
// submenu of the freedesktop applications menu (a merged .menu file and a
// .directory file), an item a desktop entry; the group "StartUp" puts its
// items into the autostart folder instead.
#pragma once

#include <string>
#include <vector>

// Where the files go: $XDG_DATA_HOME (~/.local/share) and $XDG_CONFIG_HOME
// (~/.config).
struct ShellPaths {
    std::string dataHome;
    std::string configHome;
};

// The folders of this user, from the environment.
ShellPaths ShellUserPaths();

// "Sample Group" -> "sample-group": the part of the file names a group or an
// item gets (letters and digits in lower case, other runs as one "-").
std::string ShellId(const std::string& name);

// True for the group whose items start at login.
bool ShellIsStartUpGroup(const std::string& groupName);

// Writes the group's .directory and merged .menu files (nothing for the
// StartUp group). False when a file could not be written.
bool ShellCreateGroup(const ShellPaths& paths, const std::string& groupName);

// One item of a group. commandLine is the DOS command line (program path,
// then arguments split at blanks); iconPath the DOS path of the icon file.
struct ShellItem {
    std::string commandLine;
    std::string title;
    std::string iconPath;
    int iconIndex = 0;
};

// Writes the item's desktop entry (and its icon picture); false when the
// program cannot be named as a host path or a file could not be written.
// `written` receives the entry's host path.
bool ShellAddItem(const ShellPaths& paths, const std::string& groupName, const ShellItem& item,
                  std::string* written = nullptr);

// One argument for a desktop entry's Exec key, quoted where needed and with
// the entry's own escapes applied ("%" as "%%", backslashes doubled).
std::string ShellExecArgument(const std::string& argument);

// The commands of a DDE execute string: "[Name(arg,arg)][Name2(...)]", with
// arguments optionally in double quotes. False when the text is not such a list.
struct ShellCommand {
    std::string name;
    std::vector<std::string> arguments;
};
bool ShellParseCommands(const std::string& text, std::vector<ShellCommand>& commands);
