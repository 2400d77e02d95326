// A Linux user's desktop for one test, and readers of what the desktop bridge writes there.
#pragma once

#include "support/host_command.h"
#include "support/scoped_env.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_STATE_HOME inside `folder` and the desktop bridge
// on, for one scope; the variables are restored afterwards.
class ScopedDesktopHome {
public:
    explicit ScopedDesktopHome(const std::string& folder)
        : root(folder + "/home"), home("HOME", root), dataHome("XDG_DATA_HOME", DataHome()),
          configHome("XDG_CONFIG_HOME", ConfigHome()), stateHome("XDG_STATE_HOME", StateHome()),
          bridge("PATHMERE_DESKTOP", "1") {
        std::filesystem::create_directories(root);
    }

    std::string Home() const { return root; }
    std::string DataHome() const { return root + "/data"; }
    std::string ConfigHome() const { return root + "/config"; }
    std::string StateHome() const { return root + "/state"; }
    std::string Desktop() const { return root + "/Desktop"; }

    // The environment a child started by the test needs to see the same desktop.
    std::vector<std::string> Environment() const {
        return {"HOME=" + Home(), "XDG_DATA_HOME=" + DataHome(), "XDG_CONFIG_HOME=" + ConfigHome(),
                "XDG_STATE_HOME=" + StateHome(), "PATHMERE_DESKTOP=1"};
    }

private:
    std::string root;
    ScopedEnv home;
    ScopedEnv dataHome;
    ScopedEnv configHome;
    ScopedEnv stateHome;
    ScopedEnv bridge;
};

// The regular files below `folder` whose names end with `extension`, sorted.
inline std::vector<std::string> FilesEndingWith(const std::string& folder,
                                                const std::string& extension) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        if (it->is_regular_file() && path.size() >= extension.size() &&
            path.compare(path.size() - extension.size(), extension.size(), extension) == 0)
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What desktop-file-validate says about the file; empty when it finds nothing wrong.
inline std::string DesktopFileProblems(const std::string& path) {
    const CommandResult result = RunHostCommand("desktop-file-validate " + ShellQuote(path));
    return result.status == 0 && result.output.empty() ? "" : path + ":\n" + result.output;
}

// The raw value of `key` in the text of a desktop entry; nothing without that key.
inline std::optional<std::string> DesktopEntryValue(const std::string& text,
                                                    const std::string& key) {
    const std::string wanted = "\n" + key + "=";
    const std::string lines = "\n" + text;
    std::size_t at = lines.find(wanted);
    if (at == std::string::npos)
        return std::nullopt;
    at += wanted.size();
    return lines.substr(at, lines.find('\n', at) - at);
}

// The arguments of an Exec value, as a desktop reads them without a shell: the string
// escapes undone first, then words split at spaces outside double quotes, where a
// backslash takes the next of '"', '`', '$' and '\' literally, and "%%" is one '%'.
// Nothing for a value these rules do not allow (an unclosed quote, a lone '%').
inline std::optional<std::vector<std::string>> ParseDesktopExec(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        text += next == 's'   ? ' '
                : next == 'n' ? '\n'
                : next == 't' ? '\t'
                : next == 'r' ? '\r'
                              : next;
    }
    std::vector<std::string> words;
    std::optional<std::string> word;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!quoted && c == ' ') {
            if (word)
                words.push_back(*word);
            word.reset();
            continue;
        }
        if (!word)
            word.emplace();
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < text.size() &&
                   std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
            *word += text[++i];
        } else if (c == '%') {
            if (i + 1 == text.size() || text[i + 1] != '%')
                return std::nullopt;
            *word += text[++i];
        } else {
            *word += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (word)
        words.push_back(*word);
    return words;
}

} // namespace testing_support
