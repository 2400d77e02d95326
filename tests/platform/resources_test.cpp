/*
 * Checks resource lookup in the program's own image. Resource 147 must hold exactly the bytes of a
 * shared library read from the host, and resource 153 of type FILE must hold 32 hex digits padded
 * with NUL bytes. ResourceBytes is the shared path for reading a resource: find it, load it, lock
 * it, then copy it out by its size. The tests then cover different spellings of one lookup, memory
 * release after FreeResource, and which error each kind of miss leaves behind.
 */
#include "platform/host/last_error.h"
#include "platform/host/module.h"
#include "platform/kernel/resources.h"
#include "support/resident_memory.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the raw bytes, or an empty string when FindResourceW fails, so a miss compared against
// non-empty data simply fails to match.
std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC resource = FindResourceW(module, name, type);
    if (!resource)
        return {};
    auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return std::string(bytes, SizeofResource(module, resource));
}

TEST(Resources, TheLibraryIsFoundInEveryWayWindowsNamesIt) {
    const std::string library = testing_support::ReadHostFile("/usr/lib/p7zip/7z.so");
    // Without this, a missing host file and a missing resource would both be empty and would
    // compare equal.
    ASSERT_FALSE(library.empty());
    // Every row names the same resource. A null module and the process's own module handle both
    // mean the program image, the type matches regardless of case, and "#147" is the string form
    // of the integer name 147.
    struct Lookup {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
    } lookups[] = {
        {nullptr, MAKEINTRESOURCEW(147), L"DLL"},
        {nullptr, MAKEINTRESOURCEW(147), L"dll"},
        {nullptr, L"#147", L"Dll"},
        {GetModuleHandleW(nullptr), MAKEINTRESOURCEW(147), L"DLL"},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.type);
        EXPECT_EQ(ResourceBytes(lookup.module, lookup.name, lookup.type), library);
    }
}

// The installer copies the library out once; its pages need not stay resident after.
TEST(Resources, AFreedResourceLeavesMemoryAndStaysReadable) {
    const std::string library = testing_support::ReadHostFile("/usr/lib/p7zip/7z.so");
    HGLOBAL loaded = LoadResource(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(147), L"DLL"));
    ASSERT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCEW(147), L"DLL"), library);

    // Measured just after a full read of the resource, so the pages are resident and any drop
    // after freeing them shows.
    const long long read = testing_support::ResidentBytesOfMappingAt(loaded);
    // FreeResource reports FALSE, yet more than half of the library's size must stop being
    // resident.
    EXPECT_EQ(FreeResource(loaded), FALSE);
    EXPECT_GT(read - testing_support::ResidentBytesOfMappingAt(loaded),
              static_cast<long long>(library.size() / 2));
    // Freeing must not break later lookups: the same bytes come back.
    EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCEW(147), L"DLL"), library);
}

TEST(Resources, File153IsAHexKeyFollowedByZeros) {
    std::string bytes = ResourceBytes(nullptr, MAKEINTRESOURCEW(153), L"FILE");
    // More than 32 bytes, so at least one byte of padding follows the key.
    ASSERT_GT(bytes.size(), 32u);
    // The first non-hex byte sits at index 32, so the key is exactly 32 digits long. From there on
    // only NUL may follow.
    EXPECT_EQ(bytes.find_first_not_of("0123456789abcdefABCDEF"), 32u);
    EXPECT_EQ(bytes.find_first_not_of('\0', 32), std::string::npos);
}

// Every lookup fails, and the error separates a missing name from a missing type. Names 148,
// "#153" and "LIBRARY" under DLL, and 147 under PNG, give a missing name. BITMAP, RT_RCDATA and
// DLLX give a missing type.
TEST(Resources, MissingResourcesAreReportedByWhatIsMissing) {
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } cases[] = {
        {MAKEINTRESOURCEW(148), L"DLL", ERROR_RESOURCE_NAME_NOT_FOUND},
        {L"#153", L"DLL", ERROR_RESOURCE_NAME_NOT_FOUND},
        {L"LIBRARY", L"DLL", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(147), L"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(147), L"BITMAP", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEW(147), RT_RCDATA, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEW(147), L"DLLX", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Clearing the error first proves that each failure sets it, rather than leaving behind an
        // earlier value.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Only the program's own image carries resources.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x10000), MAKEINTRESOURCEW(147), L"DLL"),
              nullptr);
}

} // namespace
