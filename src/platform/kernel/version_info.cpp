#include "platform/kernel/version_info.h"

#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/pe_resources.h"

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
// Headers and version resources are small; a size beyond this comes from a damaged file.
constexpr std::uint32_t kMaxReadSize = 64u << 20;
// Marks a block with room for the wide strings behind the resource's bytes.
constexpr std::uint32_t kWideAreaSignature = 0x57444957; // "WIDW"
constexpr WORD kTextValue = 1;

std::size_t Align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

std::uint16_t U16(std::string_view bytes, std::size_t at) {
    return platform::ReadU16(bytes, at);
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

// The bytes of the version resource (type RT_VERSION, id 1, its first language), cut to
// the length its root block gives; nothing, with the last error set, when there is none.
std::optional<std::string> ReadVersionResource(LPCWSTR fileName) {
    ImageFile file(fileName);
    if (!file.IsOpen())
        return std::nullopt;
    std::optional<platform::PeResources> resources = platform::PeResources::Open(
        [&file](std::uint64_t offset, std::uint32_t count) { return file.Read(offset, count); });
    if (!resources)
        return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);

    std::optional<platform::PeResourceEntry> type =
        platform::FindNumbered(resources->Types(), kRtVersion);
    if (!type || !type->directory)
        return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    std::optional<platform::PeResourceEntry> name =
        platform::FindNumbered(resources->Children(*type), kVersionInfoId);
    std::optional<platform::PeResourceData> language =
        name ? resources->FirstLanguage(*name) : std::nullopt;
    if (!language)
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);

    std::optional<std::string> data = resources->ReadAll(*language, kMaxReadSize);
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
