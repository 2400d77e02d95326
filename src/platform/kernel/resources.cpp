#include "platform/kernel/resources.h"

#include "platform/host/last_error.h"
#include "platform/host/module.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cwctype>
#include <optional>
#include <string>

namespace {

using platform::EmbeddedResource;

// A resource type or name as Windows takes it: a number (given as an integer
// resource or spelled "#123"), or a name compared without regard to case.
struct ResourceKey {
    std::optional<unsigned> number;
    std::wstring name; // upper case
};

std::wstring Upper(const wchar_t* text) {
    std::wstring result(text);
    for (wchar_t& c : result)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return result;
}

std::optional<unsigned> ParseNumber(const wchar_t* text) {
    if (text[0] != L'#' || text[1] == L'\0')
        return std::nullopt;
    unsigned value = 0;
    for (const wchar_t* p = text + 1; *p; ++p) {
        if (*p < L'0' || *p > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(*p - L'0');
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return value;
}

ResourceKey MakeKey(LPCWSTR typeOrName) {
    if (IS_INTRESOURCE(typeOrName))
        return {static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(typeOrName)), {}};
    if (auto number = ParseNumber(typeOrName))
        return {number, {}};
    return {std::nullopt, Upper(typeOrName)};
}

bool TypeMatches(const EmbeddedResource& resource, const ResourceKey& type) {
    if (type.number)
        return !resource.typeName && resource.typeId == *type.number;
    return resource.typeName && Upper(resource.typeName) == type.name;
}

bool IsOwnImage(HMODULE module) {
    return !module || module == GetModuleHandleW(nullptr);
}

// The entry behind a handle from FindResourceW, or null (with the last error set).
const EmbeddedResource* Entry(HMODULE module, HRSRC resource) {
    if (!IsOwnImage(module) || !resource) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<const EmbeddedResource*>(resource);
}

} // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!IsOwnImage(module)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    ResourceKey typeKey = MakeKey(type);
    ResourceKey nameKey = MakeKey(name);
    bool typeSeen = false;
    for (std::size_t i = 0; i < platform::embeddedResourceCount; ++i) {
        const EmbeddedResource& resource = platform::embeddedResources[i];
        if (!TypeMatches(resource, typeKey))
            continue;
        typeSeen = true;
        // Only numbered resources are embedded, so a named one is never found.
        if (nameKey.number && resource.id == *nameKey.number)
            return reinterpret_cast<HRSRC>(const_cast<EmbeddedResource*>(&resource));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const EmbeddedResource* entry = Entry(module, resource);
    return entry ? static_cast<DWORD>(entry->end - entry->begin) : 0;
}

// The bytes sit in the image itself, so "loading" hands out their address, which
// LockResource passes on as Windows does.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const EmbeddedResource* entry = Entry(module, resource);
    return entry ? const_cast<unsigned char*>(entry->begin) : nullptr;
}

LPVOID LockResource(HGLOBAL resource) {
    return resource;
}

BOOL FreeResource(HGLOBAL resource) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t i = 0; i < platform::embeddedResourceCount; ++i) {
        const EmbeddedResource& entry = platform::embeddedResources[i];
        if (entry.begin != resource)
            continue;
        // The image's read-only pages hold nothing of ours that a fresh read would lose.
        const std::uintptr_t first =
            (reinterpret_cast<std::uintptr_t>(entry.begin) + page - 1) & ~(page - 1);
        const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(entry.end) & ~(page - 1);
        if (first < last)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        break;
    }
    return FALSE;
}
