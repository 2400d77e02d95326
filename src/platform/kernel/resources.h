// Resources compiled into the executable (see pathmere_add_resources in CMake), found
// by type and id with the Win32 resource calls.
#pragma once

#include "platform/win_types.h"

#include <cstddef>

#define MAKEINTRESOURCEW(i)                                                                        \
    (reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
// Windows keeps a loaded resource for as long as its module and does nothing here. The
// bytes lie in pages of the executable's file; the pages wholly inside the resource leave
// the resident set. The bytes stay readable: touched again, they are read from the file.
// Returns FALSE, as Windows does.
BOOL FreeResource(HGLOBAL resource);

namespace platform {

struct EmbeddedResource {
    const wchar_t* typeName; // a named type such as L"DLL", or null for a numbered one
    unsigned typeId;         // the type number when typeName is null
    unsigned id;
    const unsigned char* begin;
    const unsigned char* end;
};

// Defined by the generated resource table that each executable links.
extern const EmbeddedResource embeddedResources[];
extern const std::size_t embeddedResourceCount;

} // namespace platform
