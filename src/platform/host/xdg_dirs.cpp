#include "platform/host/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

namespace platform {
namespace {

std::string AbsoluteEnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

// The value of a user-dirs.dirs line `NAME="value"`, with "$HOME/" expanded and the
// shell's backslash escapes undone; nothing when the line is another one or malformed.
std::optional<std::string> UserDirValue(std::string_view line, std::string_view name,
                                        const std::string& home) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, name.size()) != name)
        return std::nullopt;
    line.remove_prefix(start + name.size());
    if (line.substr(0, 2) != "=\"")
        return std::nullopt;
    line.remove_prefix(2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed)
        return std::nullopt;
    if (value == "$HOME")
        return home;
    if (value.rfind("$HOME/", 0) == 0)
        return home + value.substr(5);
    if (value.empty() || value[0] != '/')
        return std::nullopt;
    return value;
}

} // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "";
}

namespace {

// The variable's absolute path, else the home folder's `fallback`.
std::string XdgBaseFolder(const char* variable, const char* fallback) {
    std::string value = AbsoluteEnvValue(variable);
    return value.empty() ? HomeFolder() + fallback : value;
}

} // namespace

std::string XdgDataHome() {
    return XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string XdgConfigHome() {
    return XdgBaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string XdgStateHome() {
    return XdgBaseFolder("XDG_STATE_HOME", "/.local/state");
}

std::string XdgCacheHome() {
    return XdgBaseFolder("XDG_CACHE_HOME", "/.cache");
}

std::string XdgDesktopFolder() {
    const std::string home = HomeFolder();
    std::ifstream dirs(XdgConfigHome() + "/user-dirs.dirs");
    std::optional<std::string> desktop;
    for (std::string line; std::getline(dirs, line);) {
        // The last line that names the folder wins, as when the shell sources the file.
        if (auto value = UserDirValue(line, "XDG_DESKTOP_DIR", home))
            desktop = std::move(value);
    }
    return desktop.value_or(home + "/Desktop");
}

} // namespace platform
