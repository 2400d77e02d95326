// The keys and values that the INI crash trials write, shared by the writer program and
// the test that kills it.
#pragma once

#include <string>

namespace testing_support {

struct IniTrialKey {
    std::wstring section;
    std::wstring name;
};

inline IniTrialKey IniTrialKeyOf(long write, long keys) {
    const long key = write % keys;
    return {L"s" + std::to_wstring(key % 2), L"k" + std::to_wstring(key)};
}

// Long enough that a torn write would show in the middle of a value.
inline std::wstring IniTrialValue(long write) {
    return L"value " + std::to_wstring(write) + L" " + std::wstring(120, L'a' + write % 26) +
           L" 值" + std::to_wstring(write);
}

} // namespace testing_support
