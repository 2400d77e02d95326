// The PE reader behind the version calls, on any file: its headers, section table and
// resource directory lead to the version resource, which is then queried by the
// sub-blocks programs ask for. Whatever a query answers must lie inside the block.
#include "fuzz_prefix.h"

#include "platform/kernel/version_info.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kFile = L"C:\\fuzz.exe";
std::string hostFile;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "PE check failed: %s\n", what);
        std::abort();
    }
}

// The block as GetFileVersionInfoW fills it, in an allocation of exactly the reported
// size so that a read or write past it is caught.
struct Block {
    std::unique_ptr<unsigned char[]> bytes;
    DWORD size = 0;

    const unsigned char* End() const { return bytes.get() + size; }
    bool Holds(const void* at, std::size_t length) const {
        auto* start = static_cast<const unsigned char*>(at);
        return start >= bytes.get() && start <= End() &&
               length <= static_cast<std::size_t>(End() - start);
    }
};

// A query's answer, read through to its end; false when the block has no such value.
bool Query(Block& block, const std::wstring& subBlock, std::vector<unsigned char>* value = nullptr,
           bool* text = nullptr) {
    void* buffer = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.bytes.get(), subBlock.c_str(), &buffer, &length)) {
        Check(buffer == nullptr && length == 0, "a failed query hands nothing out");
        return false;
    }
    Check(buffer != nullptr, "an answered query has a value");
    // Other values point into the resource's bytes, which the block starts with and
    // whose first field is their length (an empty value may point at their end); text
    // points behind them, to its wide form ended by a null.
    std::size_t resourceLength = block.bytes[0] | block.bytes[1] << 8;
    bool isText = !block.Holds(buffer, 0) ||
                  static_cast<unsigned char*>(buffer) > block.bytes.get() + resourceLength;
    std::size_t bytes = isText ? std::size_t{length} * sizeof(wchar_t) : length;
    if (isText) {
        Check(block.Holds(buffer, bytes + sizeof(wchar_t)), "the text lies inside the block");
        Check(static_cast<wchar_t*>(buffer)[length] == L'\0', "the text ends with a null");
    } else {
        Check(static_cast<unsigned char*>(buffer) + bytes <= block.bytes.get() + resourceLength,
              "the value lies inside the resource");
    }
    if (value)
        value->assign(static_cast<unsigned char*>(buffer),
                      static_cast<unsigned char*>(buffer) + bytes);
    if (text)
        *text = isText;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hostFile = fuzzing::MakeFuzzPrefix() + "/fuzz.exe";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(hostFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    DWORD handle = 1;
    Block block;
    block.size = GetFileVersionInfoSizeW(kFile, &handle);
    Check(handle == 0, "the handle is always 0");
    if (block.size == 0) {
        unsigned char small[64];
        Check(!GetFileVersionInfoW(kFile, 0, sizeof small, small),
              "no block without a size for it");
        return 0;
    }
    block.bytes = std::make_unique<unsigned char[]>(block.size);
    Check(GetFileVersionInfoW(kFile, 0, block.size, block.bytes.get()), "the block is filled");

    std::vector<unsigned char> value;
    if (Query(block, L"\\", &value) && value.size() >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, value.data(), sizeof fixed);
    }
    Query(block, L"\\StringFileInfo");
    Query(block, L"\\\\VarFileInfo\\");

    // Every language the translation array names, and one that is usually there.
    std::vector<std::wstring> languages = {L"040904b0", L"040904E4"};
    bool text = false;
    if (Query(block, L"\\VarFileInfo\\Translation", &value, &text) && !text) {
        for (std::size_t at = 0; at + 4 <= value.size() && languages.size() < 8; at += 4) {
            wchar_t name[16];
            std::swprintf(name, 16, L"%04x%04x", value[at] | value[at + 1] << 8,
                          value[at + 2] | value[at + 3] << 8);
            languages.push_back(name);
        }
    }
    for (const std::wstring& language : languages) {
        for (const wchar_t* key : {L"FileVersion", L"ProductName", L"CompanyName",
                                   L"ProductVersion", L"FileDescription", L""})
            Query(block, L"\\StringFileInfo\\" + language + L"\\" + key);
    }

    // Filled short of the reported size, the block answers no strings: it has no room
    // for their wide forms.
    Block shortBlock;
    shortBlock.size = block.size;
    shortBlock.bytes = std::make_unique<unsigned char[]>(block.size);
    Check(GetFileVersionInfoW(kFile, 0, block.size - 1, shortBlock.bytes.get()),
          "a short block is filled too");
    for (const std::wstring& language : languages) {
        void* buffer = nullptr;
        UINT length = 0;
        std::wstring subBlock = L"\\StringFileInfo\\" + language + L"\\FileVersion";
        if (VerQueryValueW(shortBlock.bytes.get(), subBlock.c_str(), &buffer, &length))
            Check(!Query(block, subBlock, nullptr, &text) || !text,
                  "a short block answers no text");
    }
    return 0;
}
