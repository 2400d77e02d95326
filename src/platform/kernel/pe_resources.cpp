/*
 * Reads the resource tree of a PE image through the ReadFileBytes callback, fetching only the
 * bytes each step needs. Open runs Load, which follows the DOS header to the PE signature, the
 * COFF header, the optional header's resource data-directory entry, and the section table. ReadRva
 * turns an RVA into a file offset through the section that contains it. ReadDirectory and Read
 * first bound a request against the directory's or the resource's size. Entries, Children and
 * FirstLanguage walk the three directory levels on top of these reads.
 */
#include "platform/kernel/pe_resources.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kHighBit = 0x80000000;
constexpr std::uint32_t kDirectoryHeaderSize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kSectionHeaderSize = 40;

// Bytes are combined from the highest address down, so bytes 0x34 0x12 with width 2 give 0x1234.
// The bounds test subtracts instead of adding `at + width`, so a huge `at` cannot wrap around and
// pass.
std::uint32_t Field(std::string_view bytes, std::size_t at, int width) {
    if (at > bytes.size() || bytes.size() - at < static_cast<std::size_t>(width))
        return 0;
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::uint16_t ReadU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Field(bytes, at, 2));
}

std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
    return Field(bytes, at, 4);
}

std::optional<PeResources> PeResources::Open(ReadFileBytes read) {
    PeResources resources(std::move(read));
    // An image whose resource directory entry has a zero address or size has no resources, so Open
    // gives nothing.
    if (!resources.Load() || resources.directoryRva == 0 || resources.directorySize == 0)
        return std::nullopt;
    return resources;
}

bool PeResources::Load() {
    std::optional<std::string> dos = read(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0)
        return false;
    // The 64-byte DOS header holds the PE header's file offset at 0x3C.
    std::uint32_t pe = ReadU32(*dos, 0x3C);
    std::optional<std::string> coff = read(pe, 24);
    if (!coff || coff->compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
        return false;
    std::uint16_t sectionCount = ReadU16(*coff, 6);
    std::uint16_t optionalSize = ReadU16(*coff, 20);
    // The 24ull widens the sum to 64 bits, so an offset near the 32-bit limit does not wrap.
    std::optional<std::string> optional = read(pe + 24ull, optionalSize);
    if (!optional)
        return false;
    std::uint16_t magic = ReadU16(*optional, 0);
    if (magic != kPe32Magic && magic != kPe32PlusMagic)
        return false;
    // The data directories follow the fields that differ between PE32 and PE32+.
    std::size_t countAt = magic == kPe32Magic ? 92 : 108;
    // For PE32 this is 92 + 4 + 16 = 112: the count field, then two 8-byte directory entries
    // before the resource entry.
    std::size_t directory = countAt + 4 + 8 * kResourceDirectoryIndex;
    // The resource entry exists only when the directory count exceeds 2. Otherwise both fields
    // stay 0, and Open rejects the image.
    if (ReadU32(*optional, countAt) > kResourceDirectoryIndex) {
        directoryRva = ReadU32(*optional, directory);
        directorySize = ReadU32(*optional, directory + 4);
    }
    std::optional<std::string> table =
        read(pe + 24ull + optionalSize, kSectionHeaderSize * sectionCount);
    if (!table)
        return false;
    // Each 40-byte section header holds VirtualSize at 8, VirtualAddress at 12, SizeOfRawData at
    // 16 and PointerToRawData at 20. They are read in the order of Section's fields.
    for (std::size_t at = 0; at < table->size(); at += kSectionHeaderSize)
        sections.push_back({ReadU32(*table, at + 12), ReadU32(*table, at + 8),
                            ReadU32(*table, at + 16), ReadU32(*table, at + 20)});
    return true;
}

std::optional<std::string> PeResources::ReadRva(std::uint32_t rva, std::uint32_t size) const {
    for (const Section& section : sections) {
        // An RVA counts as inside a section when it lies within either its virtual or its raw
        // size, but the bytes must lie in the raw part. With rawSize 0x200 and a request at 0x250,
        // the check below fails.
        std::uint32_t span = std::max(section.virtualSize, section.rawSize);
        if (rva < section.virtualAddress || rva - section.virtualAddress >= span)
            continue;
        // A 64-bit offset keeps `inside + size` from wrapping.
        std::uint64_t inside = rva - section.virtualAddress;
        if (inside + size > section.rawSize)
            return std::nullopt;
        return read(section.rawOffset + inside, size);
    }
    return std::nullopt;
}

std::optional<std::string> PeResources::ReadDirectory(std::uint32_t offset,
                                                      std::uint32_t size) const {
    // All three tests subtract, so an offset of 0xFFFFFFF0 with size 0x20 is refused instead of
    // wrapping to a small value.
    if (offset > directorySize || directorySize - offset < size ||
        directoryRva > UINT32_MAX - offset)
        return std::nullopt;
    return ReadRva(directoryRva + offset, size);
}

std::vector<PeResourceEntry> PeResources::Entries(std::uint32_t offset) const {
    std::optional<std::string> header = ReadDirectory(offset, kDirectoryHeaderSize);
    if (!header)
        return {};
    // The header keeps the named and the numbered entry counts at 12 and 14. Both are 16-bit, so
    // the table can hold at most 131070 eight-byte entries.
    std::uint32_t count = std::uint32_t{ReadU16(*header, 12)} + ReadU16(*header, 14);
    std::optional<std::string> table =
        ReadDirectory(offset + kDirectoryHeaderSize, kEntrySize * count);
    if (!table)
        return {};
    std::vector<PeResourceEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t name = ReadU32(*table, kEntrySize * i);
        std::uint32_t target = ReadU32(*table, kEntrySize * i + 4);
        // A set high bit in the first word marks a string name. A set high bit in the second word
        // marks a subdirectory rather than a data entry.
        entries[i] = {(name & kHighBit) != 0, name & ~kHighBit, (target & kHighBit) != 0,
                      target & ~kHighBit};
    }
    return entries;
}

std::vector<PeResourceEntry> PeResources::Children(const PeResourceEntry& entry) const {
    return entry.directory ? Entries(entry.offset) : std::vector<PeResourceEntry>{};
}

std::optional<PeResourceData> PeResources::FirstLanguage(const PeResourceEntry& name) const {
    std::vector<PeResourceEntry> languages = Children(name);
    // Only the first language entry is tried, and it must lead to data, not to another directory.
    if (languages.empty() || languages.front().directory)
        return std::nullopt;
    std::optional<std::string> entry = ReadDirectory(languages.front().offset, kDataEntrySize);
    if (!entry)
        return std::nullopt;
    // A data entry begins with the resource's RVA and size. That RVA is image-relative, so Read
    // goes through ReadRva rather than ReadDirectory.
    return PeResourceData{ReadU32(*entry, 0), ReadU32(*entry, 4)};
}

std::optional<std::string> PeResources::Read(const PeResourceData& data, std::uint32_t start,
                                             std::uint32_t count) const {
    // The same wrap-free bounds as ReadDirectory, here against the resource's own size.
    if (start > data.size || data.size - start < count || data.rva > UINT32_MAX - start)
        return std::nullopt;
    return ReadRva(data.rva + start, count);
}

std::optional<std::string> PeResources::ReadAll(const PeResourceData& data,
                                                std::uint32_t limit) const {
    if (data.size > limit)
        return std::nullopt;
    return Read(data, 0, data.size);
}

std::optional<PeResourceEntry> FindNumbered(const std::vector<PeResourceEntry>& entries,
                                            std::uint32_t id) {
    // Named entries are skipped even when their low bits equal `id`.
    auto found = std::find_if(entries.begin(), entries.end(),
                              [id](const PeResourceEntry& e) { return !e.named && e.id == id; });
    if (found == entries.end())
        return std::nullopt;
    return *found;
}

} // namespace platform
