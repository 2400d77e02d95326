#include "platform/kernel/version_info.h"

#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
constexpr std::uint32_t kNamedEntryBit = 0x80000000;
// Headers and version resources are small; a size beyond this comes from a damaged file.
constexpr std::uint32_t kMaxReadSize = 64u << 20;
// Marks a block with room for the wide strings behind the resource's bytes.
constexpr std::uint32_t kWideAreaSignature = 0x57444957; // "WIDW"
constexpr WORD kTextValue = 1;

std::size_t Align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// Little-endian fields; reads beyond the end answer 0.
std::uint32_t Field(std::string_view bytes, std::size_t at, int width) {
    if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(width))
        return 0;
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t U16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Field(bytes, at, 2));
}
std::uint32_t U32(std::string_view bytes, std::size_t at) {
    return Field(bytes, at, 4);
}

std::optional<std::string> Fail(DWORD error) {
    SetLastError(error);
    return std::nullopt;
}

class ImageFile {
public:
    explicit ImageFile(LPCWSTR fileName)
        : handle(CreateFileW(fileName, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr)) {}
    ~ImageFile() {
        if (IsOpen())
            CloseHandle(handle);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

    // Exactly `count` bytes at `offset`, or nothing.
    std::optional<std::string> Read(std::uint64_t offset, std::uint32_t count) const {
        LARGE_INTEGER position{};
        position.QuadPart = static_cast<LONGLONG>(offset);
        if (count > kMaxReadSize || !SetFilePointerEx(handle, position, nullptr, FILE_BEGIN))
            return std::nullopt;
        std::string bytes(count, '\0');
        DWORD got = 0;
        if (!ReadFile(handle, bytes.data(), count, &got, nullptr) || got != count)
            return std::nullopt;
        return bytes;
    }

private:
    HANDLE handle;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// The headers of a PE image, as far as finding its resources needs them.
class PeImage {
public:
    explicit PeImage(const ImageFile& file) : file(file) {}

    // Reads the headers; false for anything that is not a PE image.
    bool Load() {
        std::optional<std::string> dos = file.Read(0, 64);
        if (!dos || dos->compare(0, 2, "MZ") != 0)
            return false;
        std::uint32_t pe = U32(*dos, 0x3C);
        std::optional<std::string> coff = file.Read(pe, 24);
        if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
            return false;
        std::uint16_t sectionCount = U16(*coff, 6);
        std::uint16_t optionalSize = U16(*coff, 20);
        std::optional<std::string> optional = file.Read(pe + 24ull, optionalSize);
        if (!optional)
            return false;
        std::uint16_t magic = U16(*optional, 0);
        if (magic != kPe32Magic && magic != kPe32PlusMagic)
            return false;
        // The data directories follow the fields that differ between PE32 and PE32+.
        std::size_t countAt = magic == kPe32Magic ? 92 : 108;
        std::size_t directory = countAt + 4 + 8 * kResourceDirectoryIndex;
        if (U32(*optional, countAt) > kResourceDirectoryIndex) {
            resourceRva = U32(*optional, directory);
            resourceSize = U32(*optional, directory + 4);
        }
        std::optional<std::string> table = file.Read(pe + 24ull + optionalSize, 40u * sectionCount);
        if (!table)
            return false;
        for (std::size_t at = 0; at < table->size(); at += 40)
            sections.push_back({U32(*table, at + 12), U32(*table, at + 8), U32(*table, at + 16),
                                U32(*table, at + 20)});
        return true;
    }

    bool HasResources() const { return resourceRva != 0 && resourceSize != 0; }
    std::optional<std::string> ResourceDirectory() const {
        return ReadRva(resourceRva, resourceSize);
    }

    // `size` bytes at a relative virtual address, from the section whose file data holds them.
    std::optional<std::string> ReadRva(std::uint32_t rva, std::uint32_t size) const {
        for (const Section& section : sections) {
            std::uint32_t span = std::max(section.virtualSize, section.rawSize);
            if (rva < section.virtualAddress || rva - section.virtualAddress >= span)
                continue;
            std::uint64_t inside = rva - section.virtualAddress;
            if (inside + size > section.rawSize)
                return std::nullopt;
            return file.Read(section.rawOffset + inside, size);
        }
        return std::nullopt;
    }

private:
    const ImageFile& file;
    std::vector<Section> sections;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

// The target of the entry for `id` in the resource directory at `offset`, or of its
// first entry when no id is given.
std::optional<std::uint32_t> FindEntry(std::string_view tree, std::uint32_t offset,
                                       std::optional<std::uint32_t> id) {
    std::size_t count = std::size_t{U16(tree, offset + 12)} + U16(tree, offset + 14);
    if (offset + 16ull + 8ull * count > tree.size())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = offset + 16 + 8 * i;
        std::uint32_t name = U32(tree, entry);
        if (!id || ((name & kNamedEntryBit) == 0 && name == *id))
            return U32(tree, entry + 4);
    }
    return std::nullopt;
}

// The bytes of the version resource (type RT_VERSION, id 1, its first language), cut to
// the length its root block gives; nothing, with the last error set, when there is none.
std::optional<std::string> ReadVersionResource(LPCWSTR fileName) {
    ImageFile file(fileName);
    if (!file.IsOpen())
        return std::nullopt;
    PeImage image(file);
    if (!image.Load() || !image.HasResources())
        return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    std::optional<std::string> tree = image.ResourceDirectory();
    if (!tree)
        return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);

    std::optional<std::uint32_t> type = FindEntry(*tree, 0, kRtVersion);
    if (!type || (*type & kSubdirectoryBit) == 0)
        return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    std::optional<std::uint32_t> name = FindEntry(*tree, *type & ~kSubdirectoryBit, kVersionInfoId);
    if (!name || (*name & kSubdirectoryBit) == 0)
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
    std::optional<std::uint32_t> language = FindEntry(*tree, *name & ~kSubdirectoryBit, {});
    if (!language || (*language & kSubdirectoryBit) != 0)
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);

    std::optional<std::string> data =
        image.ReadRva(U32(*tree, *language), U32(*tree, *language + 4));
    std::uint16_t length = data ? U16(*data, 0) : 0;
    if (length < 6 || length > data->size())
        return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    data->resize(length);
    return data;
}

// The block's layout: the resource's bytes, the signature, then twice their room for the
// wide strings, so that the UTF-16 value at offset o has its wide form at 2 * o.
std::size_t WideAreaStart(std::size_t resourceLength) {
    return Align4(resourceLength) + 4;
}
std::size_t BlockSize(std::size_t resourceLength) {
    return WideAreaStart(resourceLength) + 2 * Align4(resourceLength) + sizeof(wchar_t);
}

// One node of the VS_VERSIONINFO tree: header, key, value and children, each part on a
// 32-bit boundary.
struct VersionNode {
    std::size_t end = 0;
    WORD type = 0;
    std::wstring key;
    std::size_t value = 0;
    std::size_t valueLength = 0; // as the header counts it: characters for text, else bytes
    std::size_t valueBytes = 0;
    std::size_t children = 0;
};

std::optional<VersionNode> ReadNode(std::string_view bytes, std::size_t at, std::size_t limit) {
    std::uint16_t length = U16(bytes, at);
    if (length < 6 || at + length > limit)
        return std::nullopt;
    VersionNode node;
    node.end = at + length;
    node.valueLength = U16(bytes, at + 2);
    node.type = U16(bytes, at + 4);
    std::size_t key = at + 6;
    std::size_t keyEnd = key;
    while (keyEnd + 2 <= node.end && U16(bytes, keyEnd) != 0)
        keyEnd += 2;
    node.key = platform::Utf16LeToWide(bytes.substr(key, keyEnd - key));
    node.value = std::min(Align4(keyEnd + 2), node.end);
    std::size_t valueBytes = node.type == kTextValue ? 2 * node.valueLength : node.valueLength;
    node.valueBytes = std::min(valueBytes, node.end - node.value);
    node.children = Align4(node.value + node.valueBytes);
    return node;
}

std::optional<VersionNode> FindChild(std::string_view bytes, const VersionNode& parent,
                                     std::wstring_view key) {
    for (std::size_t at = parent.children; at < parent.end;) {
        std::optional<VersionNode> child = ReadNode(bytes, at, parent.end);
        if (!child)
            break;
        if (platform::EqualsNoCase(child->key, key))
            return child;
        at = Align4(child->end);
    }
    return std::nullopt;
}

// Puts the wide form of a text value into the block's reserved room; nothing when the
// block has none.
wchar_t* WideValue(unsigned char* block, std::string_view bytes, const VersionNode& node,
                   std::size_t& length) {
    std::size_t area = WideAreaStart(bytes.size());
    std::uint32_t signature = 0;
    std::memcpy(&signature, block + Align4(bytes.size()), sizeof signature);
    auto* out = reinterpret_cast<wchar_t*>(block + area + 2 * node.value);
    if (signature != kWideAreaSignature || reinterpret_cast<std::uintptr_t>(out) % alignof(wchar_t))
        return nullptr;
    std::wstring text = platform::Utf16LeToWide(bytes.substr(node.value, node.valueBytes));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = L'\0';
    length = node.valueBytes == 0 ? 0 : text.size();
    return out;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle)
        *handle = 0;
    std::optional<std::string> resource = ReadVersionResource(fileName);
    if (!resource)
        return 0;
    return static_cast<DWORD>(BlockSize(resource->size()));
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    std::optional<std::string> resource = ReadVersionResource(fileName);
    if (!resource)
        return FALSE;
    auto* block = static_cast<unsigned char*>(data);
    std::memcpy(block, resource->data(), std::min<std::size_t>(length, resource->size()));
    if (length >= BlockSize(resource->size()))
        std::memcpy(block + Align4(resource->size()), &kWideAreaSignature,
                    sizeof kWideAreaSignature);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    *buffer = nullptr;
    *length = 0;
    // Like Windows, the block is written to: the wide strings go into its reserved room.
    auto* start = static_cast<unsigned char*>(const_cast<void*>(block));
    std::string_view head(reinterpret_cast<const char*>(start), 2);
    std::string_view bytes(head.data(), U16(head, 0));
    std::optional<VersionNode> node = ReadNode(bytes, 0, bytes.size());
    std::wstring_view path = subBlock;
    for (std::size_t at = 0; node && at < path.size();) {
        std::size_t end = std::min(path.find(L'\\', at), path.size());
        if (end > at)
            node = FindChild(bytes, *node, path.substr(at, end - at));
        at = end + 1;
    }
    if (!node)
        return FALSE;
    if (node->type != kTextValue) {
        *buffer = start + node->value;
        *length = static_cast<UINT>(node->valueBytes);
        return TRUE;
    }
    std::size_t characters = 0;
    wchar_t* text = WideValue(start, bytes, *node, characters);
    if (!text)
        return FALSE;
    *buffer = text;
    *length = static_cast<UINT>(characters);
    return TRUE;
}
