// What the runtime tests share: a prefix of a chosen architecture and a registry seeded
// through the registry calls themselves, in the 32-bit program's view.
#pragma once

#include "platform/host/prefix.h"
#include "platform/registry/registry.h"
#include "support/temp_prefix.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

class RuntimePrefixTest : public TempPrefixTest {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("PATHMERE_WINARCH"))
            previousArch = old;
        setenv("PATHMERE_WINARCH", "win32", 1);
        TempPrefixTest::SetUp();
    }
    void TearDown() override {
        TempPrefixTest::TearDown();
        if (previousArch)
            setenv("PATHMERE_WINARCH", previousArch->c_str(), 1);
        else
            unsetenv("PATHMERE_WINARCH");
        platform::ResetCurrentPrefix();
    }

    // "win32" or "win64"; the same prefix is seen as the other Windows from now on.
    static void UseArch(const char* arch) {
        setenv("PATHMERE_WINARCH", arch, 1);
        platform::ResetCurrentPrefix();
    }

    // Creates the key under HKEY_LOCAL_MACHINE, and the value when `type` is not REG_NONE.
    // Strings are REG_SZ text; `access` may ask for the 64-bit view.
    static void SeedValue(const std::wstring& key, const wchar_t* name, DWORD type,
                          const std::wstring& text, DWORD number = 0, REGSAM access = 0) {
        HKEY created = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | access, nullptr, &created, nullptr),
                  ERROR_SUCCESS);
        LSTATUS status = ERROR_SUCCESS;
        if (type == REG_DWORD)
            status = RegSetValueExW(created, name, 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        else if (type != REG_NONE)
            status =
                RegSetValueExW(created, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1) * 2);
        RegCloseKey(created);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }
    static void SeedKey(const std::wstring& key) { SeedValue(key, nullptr, REG_NONE, L""); }
    static void SeedNumber(const std::wstring& key, const wchar_t* name, DWORD number) {
        SeedValue(key, name, REG_DWORD, L"", number);
    }
    static void SeedString(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
        SeedValue(key, name, REG_SZ, text);
    }

    std::optional<std::string> previousArch;
};

} // namespace testing_support
