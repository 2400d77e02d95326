// Registry values written and read back through the registry calls for a test, and the
// text of the hive files made comparable.
#pragma once

#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "support/host_command.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// ---- Writing

// Creates the key (with its parents) when it is missing; `view` may name a registry view.
inline LSTATUS CreateKey(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | view, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    return status;
}

// Creates the key and sets one value in it to `size` bytes at `data`.
inline LSTATUS WriteValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                          const void* data, DWORD size, REGSAM view = 0) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return status;
}

inline LSTATUS WriteBytes(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                          const std::string& bytes, REGSAM view = 0) {
    return WriteValue(root, path, name, type, bytes.data(), static_cast<DWORD>(bytes.size()), view);
}

// A string value of the type given; its byte count is the UTF-16 one, NUL included.
inline LSTATUS WriteText(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                         const std::wstring& text, REGSAM view = 0) {
    auto size = static_cast<DWORD>(platform::WideToUtf16Le(text).size() + 2);
    return WriteValue(root, path, name, type, text.c_str(), size, view);
}

inline LSTATUS WriteNumber(HKEY root, const std::wstring& path, const wchar_t* name, DWORD number,
                           REGSAM view = 0) {
    return WriteValue(root, path, name, REG_DWORD, &number, sizeof number, view);
}

// ---- Reading

inline HKEY Open(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    return RegOpenKeyExW(root, path, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

// A string value as the registry calls give it: its type, the byte count they report and
// the text up to its NUL.
struct StringValue {
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring text;
    friend bool operator==(const StringValue&, const StringValue&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const StringValue& value) {
    return out << "type " << value.type << ", " << value.bytes << " bytes, \""
               << platform::WideToUtf8(value.text) << "\"";
}

// What a REG_SZ value of this text reads back as.
inline StringValue Sz(const std::wstring& text) {
    return {REG_SZ, static_cast<DWORD>((text.size() + 1) * 2), text};
}

// A string value read back; nothing when the key or the value is missing.
inline std::optional<StringValue> ReadString(HKEY root, const std::wstring& path,
                                             const wchar_t* name, REGSAM view = 0) {
    HKEY key = Open(root, path.c_str(), KEY_READ | view);
    if (!key)
        return std::nullopt;
    StringValue value;
    wchar_t data[1024] = {};
    value.bytes = 2 * 1024; // string buffers are counted in UTF-16 bytes
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type,
                                      reinterpret_cast<BYTE*>(data), &value.bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    value.text = data;
    return value;
}

// The text of a string value; nothing when the key or the value is missing.
inline std::optional<std::wstring> ReadText(HKEY root, const std::wstring& path,
                                            const wchar_t* name, REGSAM view = 0) {
    std::optional<StringValue> value = ReadString(root, path, name, view);
    return value ? std::optional<std::wstring>(value->text) : std::nullopt;
}

// ---- Hive files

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

#ifdef PATHMERE_REG_EXE
// pathmere-reg run on a prefix; its standard output and exit status. (Only in the test
// programs built next to it.)
inline CommandResult RunPathmereReg(const std::string& prefixRoot, const std::string& arguments) {
    return RunHostCommand("PATHMERE_PREFIX=" + ShellQuote(prefixRoot) + " " +
                          ShellQuote(PATHMERE_REG_EXE) + " " + arguments + " 2>/dev/null");
}
#endif

} // namespace testing_support
