// Task memory and item lists. An item list here is one item holding a path (wide
// characters, terminated), then the zero-sized item that ends every list.
#include "platform/shell/item_lists.h"

#include "platform/host/last_error.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The item's leading size field, which counts its own bytes as well as the path after it.
constexpr std::size_t headerSize = sizeof(USHORT);

std::wstring PathInList(PCIDLIST_ABSOLUTE list) {
    USHORT size = 0;
    std::memcpy(&size, list, sizeof size);
    // A size that covers only the field itself, or less, means the item holds no path.
    if (size <= headerSize)
        return {};
    std::size_t characters = (size - headerSize) / sizeof(wchar_t);
    std::wstring path(characters, L'\0');
    std::memcpy(path.data(), reinterpret_cast<const BYTE*>(list) + headerSize,
                characters * sizeof(wchar_t));
    // The stored path ends with a NUL, so the string is cut back to the text before it.
    path.resize(std::wcslen(path.c_str()));
    return path;
}

} // namespace

LPVOID CoTaskMemAlloc(std::size_t size) {
    // Zero bytes become one, so a zero-size request is not left to whatever `malloc(0)` returns.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

void ILFree(PIDLIST_ABSOLUTE list) {
    CoTaskMemFree(list);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (!path)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    // Emptied before the list is checked, so every failure after this point leaves an empty
    // `path`.
    path[0] = L'\0';
    if (!list)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    std::wstring found = PathInList(list);
    // A path of `MAX_PATH` characters or more leaves no room for its NUL.
    if (found.empty() || found.size() >= MAX_PATH)
        return FALSE;
    std::wmemcpy(path, found.c_str(), found.size() + 1);
    return TRUE;
}

namespace platform {

PIDLIST_ABSOLUTE ItemListFromPath(const std::wstring& windowsPath) {
    std::size_t itemSize = headerSize + (windowsPath.size() + 1) * sizeof(wchar_t);
    // The item's size has to fit its 16-bit field.
    if (itemSize > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The extra `USHORT` is the zero-sized item that ends the list.
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemSize + sizeof(USHORT)));
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto size = static_cast<USHORT>(itemSize);
    const USHORT end = 0;
    std::memcpy(bytes, &size, sizeof size);
    std::memcpy(bytes + headerSize, windowsPath.c_str(),
                (windowsPath.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes + itemSize, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

} // namespace platform
