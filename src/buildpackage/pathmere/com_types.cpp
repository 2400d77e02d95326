/*
 * Builds and frees system strings in the library's layout, and empties a PropVariant so it can be
 * filled again; a string it holds is freed first, other kinds are just zeroed.
 */
#include "buildpackage/pathmere/com_types.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace pathmere {

BSTR SysAllocString(const wchar_t* text) {
    if (!text)
        return nullptr;
    std::size_t length = std::wcslen(text);
    // The prefix counts bytes, not characters: with 4-byte wchar_t, "abc" stores 12.
    auto bytes = static_cast<std::uint32_t>(length * sizeof(wchar_t));
    auto* block =
        static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(wchar_t)));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* characters = reinterpret_cast<wchar_t*>(block + sizeof bytes);
    std::wmemcpy(characters, text, length + 1);
    return characters;
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

void PropVariant::Clear() {
    if (vt == VT_BSTR)
        SysFreeString(bstrVal);
    static_cast<PROPVARIANT&>(*this) = PROPVARIANT{};
}

} // namespace pathmere
