// The INI reader and writer on any bytes (UTF-16LE, UTF-8 or ANSI, with or without a
// byte-order mark): every section and key read, then keys written and read back.
#include "fuzz_prefix.h"
#include "platform/kernel/profile_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const wchar_t* kFile = L"C:\\fuzz.ini";
std::string hostFile;

// The lists of names come back as strings each ended by a null.
std::vector<std::wstring> ReadNames(const wchar_t* section) {
    std::vector<wchar_t> buffer(4096);
    DWORD count = GetPrivateProfileStringW(section, nullptr, L"", buffer.data(),
                                           static_cast<DWORD>(buffer.size()), kFile);
    std::vector<std::wstring> names;
    for (DWORD start = 0; start < count;) {
        std::wstring name(buffer.data() + start);
        start += static_cast<DWORD>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

std::wstring ReadValue(const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[512];
    DWORD count = GetPrivateProfileStringW(section, key, L"<none>", buffer, 512, kFile);
    return std::wstring(buffer, count);
}

// A name the calls can be given back: a null would end it early, a byte that does not
// decode comes back as another character, '=', '[', ']' or a leading ';' would change the
// line's kind, and spaces around it are not part of it (" ; x" reads as a comment).
bool IsPlainName(std::wstring_view name) {
    return !name.empty() && name.front() != L';' && name.front() != L' ' && name.back() != L' ' &&
           std::all_of(name.begin(), name.end(), [](wchar_t c) {
               return c >= L' ' && c < 0x7F && c != L'=' && c != L'[' && c != L']';
           });
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "INI check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hostFile = fuzzing::MakeFuzzPrefix() + "/fuzz.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > platform::kMaxProfileFileSize)
        return 0;
    std::ofstream(hostFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::vector<std::wstring> sections = ReadNames(nullptr);
    for (const std::wstring& section : sections) {
        for (const std::wstring& key : ReadNames(section.c_str()))
            ReadValue(section.c_str(), key.c_str());
    }

    // A new key in a section of the file, an existing key changed, a key and a section
    // removed: each write reads back as written.
    auto plain = std::find_if(sections.begin(), sections.end(), IsPlainName);
    const wchar_t* section = plain == sections.end() ? L"fuzz" : plain->c_str();
    Check(WritePrivateProfileStringW(section, L"fuzzkey", L"new \u6E38 value", kFile),
          "write a new key");
    Check(ReadValue(section, L"fuzzkey") == L"new \u6E38 value", "read the new key back");
    std::vector<std::wstring> keys = ReadNames(section);
    if (auto key = std::find_if(keys.begin(), keys.end(), IsPlainName); key != keys.end()) {
        Check(WritePrivateProfileStringW(section, key->c_str(), L"changed", kFile), "change a key");
        Check(ReadValue(section, key->c_str()) == L"changed", "read the change back");
    }
    Check(WritePrivateProfileStringW(section, L"fuzzkey", nullptr, kFile), "remove a key");
    Check(ReadValue(section, L"fuzzkey") == L"<none>", "the removed key is gone");
    Check(WritePrivateProfileStringW(section, nullptr, nullptr, kFile), "remove a section");
    return 0;
}
