// The resource tree of a PE image (32- or 64-bit), read straight from the file: the
// headers lead to the resource directory, whose three levels (type, name, language) lead
// to the data. Every offset and size comes from the file and is checked before it is used;
// the tree is read piece by piece, so a large resource section costs no memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Exactly `count` bytes at `offset` of a file, or nothing.
using ReadFileBytes =
    std::function<std::optional<std::string>(std::uint64_t offset, std::uint32_t count)>;

// One entry of a resource directory: a type, a name or a language.
struct PeResourceEntry {
    bool named = false;       // named by a string rather than a number
    std::uint32_t id = 0;     // the number, when not named
    bool directory = false;   // leads to a directory of the next level, else to data
    std::uint32_t offset = 0; // of what it leads to, from the resource directory's start
};

// Where a resource's bytes lie in the image.
struct PeResourceData {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

class PeResources {
public:
    // The resources of the image `read` reads; nothing when it is no PE image or has no
    // resource directory.
    static std::optional<PeResources> Open(ReadFileBytes read);

    // The root's entries, the resource types, in the file's order (linkers put named
    // entries first, then the numbered ones in ascending order).
    std::vector<PeResourceEntry> Types() const { return Entries(0); }
    // The entries of the directory `entry` leads to; empty for data or a damaged directory.
    std::vector<PeResourceEntry> Children(const PeResourceEntry& entry) const;
    // The data of the first language below a name entry; nothing when there is none.
    std::optional<PeResourceData> FirstLanguage(const PeResourceEntry& name) const;
    // `count` bytes from `start` of the data, or nothing when they are not all there.
    std::optional<std::string> Read(const PeResourceData& data, std::uint32_t start,
                                    std::uint32_t count) const;
    // All of the data, or nothing when it is larger than `limit` or not all there.
    std::optional<std::string> ReadAll(const PeResourceData& data, std::uint32_t limit) const;

private:
    struct Section {
        std::uint32_t virtualAddress;
        std::uint32_t virtualSize;
        std::uint32_t rawSize;
        std::uint32_t rawOffset;
    };

    explicit PeResources(ReadFileBytes read) : read(std::move(read)) {}
    bool Load();
    std::vector<PeResourceEntry> Entries(std::uint32_t offset) const;
    // `size` bytes from inside the resource directory, at `offset` from its start.
    std::optional<std::string> ReadDirectory(std::uint32_t offset, std::uint32_t size) const;
    std::optional<std::string> ReadRva(std::uint32_t rva, std::uint32_t size) const;

    ReadFileBytes read;
    std::vector<Section> sections;
    std::uint32_t directoryRva = 0;
    std::uint32_t directorySize = 0;
};

// The numbered entry `id` among `entries`.
std::optional<PeResourceEntry> FindNumbered(const std::vector<PeResourceEntry>& entries,
                                            std::uint32_t id);

// Little-endian fields of file data; a field reaching past the end reads as 0.
std::uint16_t ReadU16(std::string_view bytes, std::size_t at);
std::uint32_t ReadU32(std::string_view bytes, std::size_t at);

} // namespace platform
