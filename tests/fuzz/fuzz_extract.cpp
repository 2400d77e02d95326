// The extraction host over mutated 7z archives, with the real 7-Zip format library: each
// input is extracted into an emptied folder of a prefix. Nothing may land outside that
// folder (its sibling, a sentinel folder, and the rest of the prefix stay as they were),
// and an extraction that reports success has written every item of the archive.
//
// A mutation almost always breaks one of the archive's CRCs, which the library checks
// before it reads a header; the mutator below puts the start header's and the next
// header's CRCs right again, so that mutated headers reach the parser too.
//
// The library is not instrumented, so coverage comes from the callbacks alone. A mutated
// header can ask for a dictionary of gigabytes: such allocations fail here (they return
// null, which the library answers with an error) instead of counting as a finding, and
// tests/fuzz/fuzz_extract.options keeps libFuzzer's own limits above that size.
#include "fuzz_prefix.h"

#include "buildpackage/pathmere/extract_archive.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using namespace pathmere;

const std::wstring kLibrary = L"Z:\\usr\\lib\\p7zip\\7z.so";
const std::wstring kArchive = L"C:\\fuzz.7z";
const std::wstring kOutput = L"C:\\work\\out";
// The library's property of an item that deletes instead of extracting.
constexpr PROPID kIsAntiItem = 21;

std::string prefixRoot;
std::string hostArchive;
std::string hostOutput;
// Every path of the prefix outside the output folder, with its size, before any run.
std::map<std::string, std::uintmax_t> prefixBefore;
CreateObjectFunc createObject = nullptr;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "extraction check failed: %s\n", what);
        std::abort();
    }
}

std::map<std::string, std::uintmax_t> PrefixOutsideOutput() {
    std::map<std::string, std::uintmax_t> paths;
    for (auto entry = fs::recursive_directory_iterator(prefixRoot);
         entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path() == hostOutput) {
            entry.disable_recursion_pending();
            continue;
        }
        std::error_code error;
        std::uintmax_t size = entry->is_regular_file(error) ? entry->file_size(error) : 0;
        paths[entry->path().string()] = size;
    }
    return paths;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::uint64_t Get(const std::uint8_t* at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The signature header: 6 bytes of signature, the version, its CRC over the next 20
// bytes (the next header's offset, size and CRC), the next header 32 bytes plus offset.
void FixCrcs(std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kStartHeader = 32;
    if (size < kStartHeader)
        return;
    const std::uint64_t offset = Get(data + 12, 8);
    const std::uint64_t length = Get(data + 20, 8);
    if (offset <= size - kStartHeader && length <= size - kStartHeader - offset)
        Put32(data + 28, Crc32(data + kStartHeader + offset, length));
    Put32(data + 8, Crc32(data + 12, 20));
}

// One item as the archive lists it.
struct Item {
    std::wstring path;
    bool folder = false;
    bool anti = false;
    std::uint64_t size = 0;
};

PATHMERE_CALLS_LIBRARY_OBJECTS std::vector<Item> ListItems() {
    std::vector<Item> items;
    ComPtr<IInArchive> archive = OpenArchive(createObject, kArchive);
    UInt32 count = 0;
    if (!archive || archive->GetNumberOfItems(&count) != S_OK)
        return items;
    for (UInt32 index = 0; index < count; ++index) {
        Item item;
        PropVariant value;
        archive->GetProperty(index, kpidPath, &value);
        item.path = value.vt == VT_BSTR ? ItemPathFromArchive(value.bstrVal) : L"[Content]";
        value.Clear();
        archive->GetProperty(index, kpidIsDir, &value);
        item.folder = value.vt == VT_BOOL && value.boolVal != 0;
        value.Clear();
        archive->GetProperty(index, kIsAntiItem, &value);
        item.anti = value.vt == VT_BOOL && value.boolVal != 0;
        value.Clear();
        archive->GetProperty(index, kpidSize, &value);
        item.size = value.vt == VT_UI8 ? value.uhVal.QuadPart : 0;
        items.push_back(std::move(item));
    }
    archive->Close();
    return items;
}

// After a successful extraction every item is there, each file of the size listed
// unless another item of that name (in any case) came after it.
void CheckEveryItemWritten() {
    std::vector<Item> items = ListItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.anti)
            continue;
        std::optional<std::string> host = platform::WindowsToHostPath(kOutput + L"\\" + item.path);
        Check(host.has_value(), "an item's path maps to the host");
        struct stat info {};
        if (lstat(host->c_str(), &info) != 0) {
            std::fprintf(stderr, "missing item:");
            for (wchar_t c : item.path)
                std::fprintf(stderr, " %04x", static_cast<unsigned>(c));
            std::fprintf(stderr, "\n");
        }
        Check(lstat(host->c_str(), &info) == 0, "every item of a successful extraction exists");
        const bool namedAgain =
            std::any_of(items.begin() + i + 1, items.end(), [&](const Item& later) {
                return platform::EqualsNoCase(later.path, item.path) ||
                       platform::EqualsNoCase(later.path.substr(0, item.path.size() + 1),
                                              item.path + L"\\");
            });
        if (!item.folder && !namedAgain)
            Check(S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == item.size,
                  "a file of the size the archive lists");
    }
}

} // namespace

// Huge allocations asked for by a mutated header fail instead of ending the run. The
// replaced operators below hand out malloc blocks, while libFuzzer's runtime still pairs
// ASan's own ones, so ASan cannot tell `new` from `malloc` blocks apart here.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=512:alloc_dealloc_mismatch=0";
}

// A header may ask for an array of gigabytes. In the product such a `new[]` either stays
// untouched address space or throws std::bad_alloc, which the library turns into a failed
// open; ASan's own operator new would instead report the failure and end the run. These
// keep the product's behaviour: the library binds to them as it binds to ASan's.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string driveC = fuzzing::MakeFuzzPrefix();
    prefixRoot = platform::CurrentPrefix().Root();
    hostArchive = driveC + "/fuzz.7z";
    hostOutput = driveC + "/work/out";
    fs::create_directories(hostOutput);
    fs::create_directories(driveC + "/work/sentinel");
    std::ofstream(hostArchive) << "";
    // Two workers for an archive of several blocks; one is kept loaded for the listing.
    setenv("PATHMERE_THREADS", "2", 1);
    HMODULE library = LoadLibraryW(kLibrary.c_str());
    createObject = reinterpret_cast<CreateObjectFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateObject")));
    if (!createObject)
        std::abort();
    prefixBefore = PrefixOutsideOutput();
    // The item lines an extraction prints would bury libFuzzer's.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    FixCrcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const fs::directory_entry& entry : fs::directory_iterator(hostOutput))
        fs::remove_all(entry.path());
    std::ofstream(hostArchive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const int result = ExtractArchive(kLibrary, kArchive, kOutput, nullptr);
    Check(result == 0 || result == 1, "the result is 0 or 1");

    std::map<std::string, std::uintmax_t> after = PrefixOutsideOutput();
    after[hostArchive] = prefixBefore[hostArchive];
    Check(after == prefixBefore, "nothing written outside the output folder");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(hostOutput))
        Check(!entry.is_symlink(), "no link in the output folder");
    if (result == 0)
        CheckEveryItemWritten();
    return 0;
}
