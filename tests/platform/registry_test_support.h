// Writing registry values for a test and reading back what the hive files hold.
#pragma once

#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "support/host_command.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::string Bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (unsigned value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Creates the key and sets one value in it; string data is the text and its NUL.
inline LSTATUS WriteBytes(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                          const std::string& bytes, REGSAM view = 0) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status;
}

inline LSTATUS WriteText(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                         const std::wstring& text, REGSAM view = 0) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    // String byte counts are UTF-16 counts, NUL included.
    auto size = static_cast<DWORD>(platform::WideToUtf16Le(text).size() + 2);
    status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), size);
    RegCloseKey(key);
    return status;
}

inline HKEY Open(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    return RegOpenKeyExW(root, path, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

// A string value as the registry calls read it; none when the key or value is missing.
inline std::optional<std::wstring> ReadText(HKEY root, const wchar_t* path, const wchar_t* name,
                                            REGSAM view = 0) {
    HKEY key = Open(root, path, KEY_READ | view);
    wchar_t text[256] = {};
    DWORD size = sizeof text / 2;
    bool read = key && RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                                        &size) == ERROR_SUCCESS;
    if (key)
        RegCloseKey(key);
    return read ? std::optional<std::wstring>(text) : std::nullopt;
}

// Hive text with the two time lines of every key masked, as they change from run to run.
inline std::string MaskTimes(const std::string& hiveText) {
    std::istringstream lines(hiveText);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        size_t close = line.rfind("] ");
        if (!line.empty() && line[0] == '[' && close != std::string::npos &&
            line.find_first_not_of("0123456789", close + 2) == std::string::npos)
            line = line.substr(0, close) + "] <time>";
        else if (line.rfind("#time=", 0) == 0)
            line = "#time=<time>";
        out += line + "\n";
    }
    return out;
}

// The lines of the keys whose path begins with `pathPrefix` (as written in the file, e.g.
// "Software\\\\fmt"), in file order, times masked and blank lines left out.
inline std::string KeyBlocks(const std::string& hiveText, const std::string& pathPrefix) {
    std::istringstream lines(MaskTimes(hiveText));
    std::string out;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[')
            inside = line.rfind("[" + pathPrefix, 0) == 0;
        if (inside && !line.empty())
            out += line + "\n";
    }
    return out;
}

// pathmere-reg run on a prefix; its standard output and exit status.
inline CommandResult RunPathmereReg(const std::string& prefixRoot, const std::string& arguments) {
    return RunHostCommand("PATHMERE_PREFIX=" + ShellQuote(prefixRoot) + " " +
                          ShellQuote(PATHMERE_REG_EXE) + " " + arguments + " 2>/dev/null");
}

} // namespace testing_support
