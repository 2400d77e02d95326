// What the runtime tests share: a win32 prefix, which a test may open again as win64, and a
// registry seeded through the registry calls themselves, in the 32-bit program's view.
#pragma once

#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

class RuntimePrefixTest : public TempPrefixTest {
protected:
    RuntimePrefixTest() : TempPrefixTest("win32") {}

    // Keys and values under HKEY_LOCAL_MACHINE; `view` may ask for the 64-bit one.
    static void SeedKey(const std::wstring& key) {
        ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
    }
    static void SeedNumber(const std::wstring& key, const wchar_t* name, DWORD number) {
        ASSERT_EQ(WriteNumber(HKEY_LOCAL_MACHINE, key, name, number), ERROR_SUCCESS);
    }
    static void SeedString(const std::wstring& key, const wchar_t* name, const std::wstring& text,
                           REGSAM view = 0) {
        ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text, view), ERROR_SUCCESS);
    }
};

} // namespace testing_support
