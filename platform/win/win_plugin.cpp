// The display plugin (libkinoqt.so): the qt driver, the X11 journal
// source and the screen saver service, loaded only when a program is to show
// something, so that headless programs never pay for linking Qt and Xlib.
#include <dlfcn.h>

#include <string>

#include "platform/win/driver.h"

namespace {

struct PluginState {
    bool tried = false;
    bool loaded = false;
    std::string error;
};
PluginState plugin;

// The plugin lies beside this library, wherever the two were copied to.
std::string PluginPath() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&WinLoadDisplayPlugin), &info) || !info.dli_fname)
        return kWinDisplayPluginFile;
    std::string self = info.dli_fname;
    const size_t slash = self.find_last_of('/');
    if (slash == std::string::npos) return kWinDisplayPluginFile;
    return self.substr(0, slash + 1) + kWinDisplayPluginFile;
}

} // namespace

bool WinLoadDisplayPlugin() {
    if (plugin.tried) return plugin.loaded;
    plugin.tried = true;
    const std::string path = PluginPath();
    // Bound at once, so that a plugin that does not fit this core fails here
    // rather than in the middle of a run.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        plugin.error = why ? why : path + ": cannot be loaded";
        return false;
    }
    auto init = reinterpret_cast<void (*)()>(dlsym(handle, kWinDisplayPluginEntry));
    if (!init) {
        plugin.error = path + ": no " + kWinDisplayPluginEntry;
        dlclose(handle);
        return false;
    }
    init();
    // Kept loaded for the life of the program: Qt cannot be unloaded.
    plugin.loaded = true;
    return true;
}

const char* WinDisplayPluginError() { return plugin.error.c_str(); }
