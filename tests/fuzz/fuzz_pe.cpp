// The PE reader behind the version calls, on any file: its headers, section table and
// resource directory lead to the version resource, which is then queried by the
// sub-blocks programs ask for. Whatever a query answers must lie inside the block.
// The same file then goes to the icon export, as an executable's icon group or as an
// .ico or PNG file: whatever it writes must be whole square PNGs of their folder's size.
#include "fuzz_prefix.h"

#include "platform/kernel/version_info.h"
#include "platform/shell/icon_export.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kFile = L"C:\\fuzz.exe";
std::string hostFile;
std::string dataHome;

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

// Exports the file's icon and checks the theme: only <N>x<N>/apps/fuzz.png files, each a
// PNG of N by N pixels, one for each size reported; none left once removed.
void ExportIcon(int index) {
    namespace fs = std::filesystem;
    std::vector<int> sizes = platform::ExportIconToTheme(hostFile, index, "fuzz", dataHome);
    std::size_t files = 0;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(dataHome + "/icons/hicolor", error)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        Check(entry.path().filename() == "fuzz.png", "only the icon's files are written");
        std::string folder = entry.path().parent_path().parent_path().filename().string();
        int size = std::atoi(folder.c_str());
        Check(folder == std::to_string(size) + "x" + std::to_string(size), "a size folder");
        Check(std::find(sizes.begin(), sizes.end(), size) != sizes.end(), "a size reported");
        cairo_surface_t* png = cairo_image_surface_create_from_png(entry.path().c_str());
        Check(cairo_surface_status(png) == CAIRO_STATUS_SUCCESS, "a readable PNG");
        Check(cairo_image_surface_get_width(png) == size &&
                  cairo_image_surface_get_height(png) == size,
              "the PNG's size is its folder's");
        cairo_surface_destroy(png);
    }
    Check(files == sizes.size(), "one file a size");
    platform::RemoveIconFromTheme("fuzz", dataHome);
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(dataHome + "/icons/hicolor", error))
        Check(!entry.is_regular_file(), "nothing is left once removed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string driveC = fuzzing::MakeFuzzPrefix();
    hostFile = driveC + "/fuzz.exe";
    dataHome = driveC + "/data";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(hostFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (int index : {0, 1, -1})
        ExportIcon(index);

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
