// Registry values set up and read back through the registry calls, around what the
// installer writes.
#pragma once

#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"

#include <optional>
#include <ostream>
#include <string>

namespace testing_support {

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

// A value read back through the registry calls; nothing for a missing key or value.
inline std::optional<StringValue> ReadString(HKEY root, const std::wstring& path,
                                             const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    StringValue value;
    wchar_t data[1024] = {};
    value.bytes = 2 * 1024; // string buffers are counted in UTF-16 bytes
    LONG result = RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                                   &value.bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    value.text = data;
    return value;
}

inline StringValue Sz(const std::wstring& text) {
    return {REG_SZ, static_cast<DWORD>((text.size() + 1) * 2), text};
}

// Creates the key, and sets a REG_SZ value in it when a name is given.
inline bool CreateKeyWithString(HKEY root, const std::wstring& path, const wchar_t* name = nullptr,
                                const std::wstring& text = L"") {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    LSTATUS result = ERROR_SUCCESS;
    if (name)
        result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace testing_support
