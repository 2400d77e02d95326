#include "platform/shell/link_format.h"

#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/shell_link.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace platform {
namespace {

constexpr DWORD kHasLinkTargetIdList = 0x01;
constexpr DWORD kHasLinkInfo = 0x02;
constexpr DWORD kHasName = 0x04;
constexpr DWORD kHasRelativePath = 0x08;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;

constexpr DWORD kHeaderSize = 0x4C;
constexpr DWORD kShowNormal = 1;
constexpr GUID kMyComputer = {
    0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// Shell item types: the root folder, a drive of My Computer, a folder and a file.
constexpr BYTE kRootItem = 0x1F;
constexpr WORD kRootItemSize = 20;
constexpr BYTE kMyComputerSortIndex = 0x50;
constexpr BYTE kDriveItem = 0x2F;
constexpr BYTE kFolderItem = 0x31;
constexpr BYTE kFileItem = 0x32;
constexpr WORD kDriveItemSize = 0x19;

// The file-entry extension as Windows XP writes it: the dates and the long name.
constexpr WORD kFileEntryExtensionVersion = 3;
constexpr DWORD kFileEntryExtensionSignature = 0xBEEF0004;
constexpr WORD kFileEntryExtensionXpMarker = 0x14;

constexpr DWORD kLinkInfoHeaderWithUnicode = 0x24;
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;
constexpr DWORD kVolumeLabelOffset = 0x10;

// Little-endian output with room to fill in sizes once the parts they count are known.
// A size or count too large for its field spoils the whole output instead of wrapping.
class ByteWriter {
public:
    void U8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void U16(std::uint16_t value) {
        U8(value & 0xFF);
        U8(value >> 8);
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Guid(const GUID& guid) {
        U32(guid.Data1);
        U16(guid.Data2);
        U16(guid.Data3);
        for (std::uint8_t byte : guid.Data4)
            U8(byte);
    }
    void Time(const FILETIME& time) {
        U32(time.dwLowDateTime);
        U32(time.dwHighDateTime);
    }
    // A size or count in a 16-bit field.
    void Count16(std::size_t value) {
        fits = fits && value <= 0xFFFF;
        U16(static_cast<std::uint16_t>(value));
    }
    void Raw(std::string_view data) { bytes.append(data); }
    void Zeros(std::size_t count) { bytes.append(count, '\0'); }
    // Text with its terminating NUL, in the ANSI code page or in UTF-16.
    void Ansi(std::wstring_view text) {
        Raw(WideToAnsi(text));
        U8(0);
    }
    void Utf16(std::wstring_view text) {
        Raw(WideToUtf16Le(text));
        U16(0);
    }

    std::size_t Size() const { return bytes.size(); }
    // Fills in a field written earlier as a placeholder.
    void Patch(std::size_t at, std::size_t value, int width) {
        fits = fits && (width >= 8 || value >> (8 * width) == 0);
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // The distance from `start` to the current end, into the field at `start`.
    void PatchSize16(std::size_t start) { Patch(start, Size() - start, 2); }
    void PatchSize32(std::size_t start) { Patch(start, Size() - start, 4); }
    // The distance from `base` to the current end, into the field at `field`.
    void PatchOffset32(std::size_t field, std::size_t base) { Patch(field, Size() - base, 4); }

    // The bytes, or nothing when a field could not hold its value.
    std::optional<std::string> Take() {
        if (!fits)
            return std::nullopt;
        return std::move(bytes);
    }

private:
    std::string bytes;
    bool fits = true;
};

// The FAT date (low word) and time (high word) of a FILETIME, in UTC; 0 for no time or a
// time FAT cannot hold.
DWORD DosDateTime(const FILETIME& time) {
    if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0)
        return 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    UnixFromFileTime(time, seconds, nanoseconds);
    std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&value, &parts) || parts.tm_year < 80 || parts.tm_year > 207)
        return 0;
    DWORD date = ((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday;
    DWORD clock = (parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2);
    return date | (clock << 16);
}

// The item's primary name, the one older readers know. The prefix's volumes have no 8.3
// names (GetShortPathNameW answers the long name), so it is the long name whenever the
// ANSI code page holds it; otherwise an 8.3-style alias of its ASCII letters and digits.
std::string PrimaryName(std::wstring_view name) {
    std::string ansi = WideToAnsi(name);
    if (AnsiToWide(ansi) == name)
        return ansi;
    auto keep = [](std::wstring_view part, std::size_t limit) {
        std::string kept;
        for (wchar_t c : part) {
            if (kept.size() == limit)
                break;
            if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z'))
                kept += static_cast<char>(c);
            else if (c >= L'a' && c <= L'z')
                kept += static_cast<char>(c - L'a' + 'A');
        }
        return kept;
    };
    std::size_t dot = name.rfind(L'.');
    std::string base = keep(name.substr(0, dot), 6);
    std::string extension = dot == std::wstring_view::npos ? "" : keep(name.substr(dot + 1), 3);
    return (base.empty() ? "_" : base) + "~1" + (extension.empty() ? "" : "." + extension);
}

void WriteFileEntryItem(ByteWriter& out, const LinkPathItem& item) {
    bool folder = (item.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::size_t start = out.Size();
    out.U16(0);
    out.U8(folder ? kFolderItem : kFileItem);
    out.U8(0);
    out.U32(folder ? 0 : item.size);
    out.U32(DosDateTime(item.written));
    out.U16(static_cast<WORD>(item.attributes));
    out.Raw(PrimaryName(item.name));
    out.U8(0);
    if ((out.Size() - start) % 2 != 0)
        out.U8(0); // the extension starts on a 16-bit boundary

    std::size_t extension = out.Size();
    out.U16(0);
    out.U16(kFileEntryExtensionVersion);
    out.U32(kFileEntryExtensionSignature);
    out.U32(DosDateTime(item.created));
    out.U32(DosDateTime(item.accessed));
    out.U16(kFileEntryExtensionXpMarker);
    out.U16(0); // no localised name follows the long name
    out.Utf16(item.name);
    out.Count16(extension - start);
    out.PatchSize16(extension);
    out.PatchSize16(start);
}

void WriteIdList(ByteWriter& out, const ShellLinkData& link) {
    std::size_t start = out.Size();
    out.U16(0);
    out.U16(kRootItemSize);
    out.U8(kRootItem);
    out.U8(kMyComputerSortIndex);
    out.Guid(kMyComputer);

    out.U16(kDriveItemSize);
    out.U8(kDriveItem);
    out.Raw(WideToAnsi(std::wstring{link.drive, L':', L'\\'}));
    out.Zeros(kDriveItemSize - 6);

    for (const LinkPathItem& item : link.items)
        WriteFileEntryItem(out, item);
    out.U16(0);
    out.Patch(start, out.Size() - start - 2, 2); // the list's size does not count itself
}

void WriteLinkInfo(ByteWriter& out, const ShellLinkData& link, const LinkVolume& volume) {
    std::wstring path = LinkTargetPath(link);
    std::size_t start = out.Size();
    out.U32(0);
    out.U32(kLinkInfoHeaderWithUnicode);
    out.U32(kVolumeIdAndLocalBasePath);
    out.U32(kLinkInfoHeaderWithUnicode); // the VolumeID follows the header
    std::size_t localBasePath = out.Size();
    out.U32(0);
    out.U32(0); // no network share
    std::size_t commonPathSuffix = out.Size();
    out.U32(0);
    std::size_t localBasePathUnicode = out.Size();
    out.U32(0);
    std::size_t commonPathSuffixUnicode = out.Size();
    out.U32(0);

    std::size_t volumeId = out.Size();
    out.U32(0);
    out.U32(volume.driveType);
    out.U32(volume.serialNumber);
    out.U32(kVolumeLabelOffset);
    out.Ansi(volume.label);
    out.PatchSize32(volumeId);

    // The whole path is the base; the suffix that a network link would need stays empty.
    out.PatchOffset32(localBasePath, start);
    out.Ansi(path);
    out.PatchOffset32(commonPathSuffix, start);
    out.U8(0);
    out.PatchOffset32(localBasePathUnicode, start);
    out.Utf16(path);
    out.PatchOffset32(commonPathSuffixUnicode, start);
    out.U16(0);
    out.PatchSize32(start);
}

void WriteStringData(ByteWriter& out, const std::wstring& text) {
    std::string units = WideToUtf16Le(text);
    out.Count16(units.size() / 2);
    out.Raw(units);
}

// Little-endian reads of untrusted bytes: a read past the end fails, and every read after
// a failed one fails too, so that a parser checks once at the end of a part.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes(bytes) {}

    std::uint32_t Field(std::size_t width) {
        if (!Has(width)) {
            ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = width; i-- > 0;)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        at += width;
        return value;
    }
    std::uint32_t U8() { return Field(1); }
    std::uint32_t U16() { return Field(2); }
    std::uint32_t U32() { return Field(4); }
    std::string_view Take(std::size_t count) {
        if (!Has(count)) {
            ok = false;
            return {};
        }
        std::string_view part = bytes.substr(at, count);
        at += count;
        return part;
    }
    bool Ok() const { return ok; }
    std::size_t Position() const { return at; }

private:
    bool Has(std::size_t count) const { return ok && count <= bytes.size() - at; }

    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;
};

// The text from `offset` up to its NUL of `unit` bytes inside `part`; nothing when the
// offset lies outside or the text has no end inside.
std::optional<std::string_view> TerminatedAt(std::string_view part, std::size_t offset,
                                             std::size_t unit) {
    if (offset >= part.size())
        return std::nullopt;
    for (std::size_t end = offset; end + unit <= part.size(); end += unit) {
        if (part.substr(end, unit).find_first_not_of('\0') == std::string_view::npos)
            return part.substr(offset, end - offset);
    }
    return std::nullopt;
}

// The local path of a LinkInfo: the base path and the common suffix, in UTF-16 when the
// header has the Unicode offsets, else in the ANSI code page.
std::optional<std::wstring> ReadLinkInfoPath(std::string_view info) {
    ByteReader header(info);
    header.U32(); // the size, which `info` already is
    const std::size_t headerSize = header.U32();
    const DWORD flags = header.U32();
    header.U32(); // the VolumeID
    const std::size_t base = header.U32();
    header.U32(); // the network share
    const std::size_t suffix = header.U32();
    std::size_t baseUnicode = 0;
    std::size_t suffixUnicode = 0;
    if (headerSize >= kLinkInfoHeaderWithUnicode) {
        baseUnicode = header.U32();
        suffixUnicode = header.U32();
    }
    if (!header.Ok() || (flags & kVolumeIdAndLocalBasePath) == 0)
        return std::nullopt;
    auto text = [&](std::size_t offset, std::size_t unit) -> std::optional<std::wstring> {
        std::optional<std::string_view> raw = TerminatedAt(info, offset, unit);
        if (!raw)
            return std::nullopt;
        return unit == 2 ? Utf16LeToWide(*raw) : AnsiToWide(*raw);
    };
    if (baseUnicode != 0) {
        std::optional<std::wstring> path = text(baseUnicode, 2);
        std::optional<std::wstring> rest = text(suffixUnicode, 2);
        if (path && rest)
            return *path + *rest;
    }
    std::optional<std::wstring> path = text(base, 1);
    std::optional<std::wstring> rest = text(suffix, 1);
    if (path && rest)
        return *path + *rest;
    return std::nullopt;
}

// The long name a file-entry item keeps in its extension block, at the place the block's
// version puts it.
std::optional<std::wstring> FileEntryLongName(std::string_view item, std::size_t afterName) {
    if (afterName % 2 != 0)
        ++afterName;
    if (afterName + 8 > item.size())
        return std::nullopt;
    ByteReader block(item.substr(afterName));
    const std::size_t size = block.U16();
    const std::size_t version = block.U16();
    if (block.U32() != kFileEntryExtensionSignature || size > item.size() - afterName)
        return std::nullopt;
    std::size_t nameOffset = version >= 9 ? 46 : version >= 8 ? 42 : version >= 7 ? 38 : 20;
    if (version < 3)
        return std::nullopt;
    std::optional<std::string_view> name =
        TerminatedAt(item.substr(afterName, size), nameOffset, 2);
    if (!name)
        return std::nullopt;
    return Utf16LeToWide(*name);
}

// One item of the ID list as a path component: a drive ("C:"), a file entry's long name
// (else its primary name); nothing for an item of another kind (the root folder).
std::optional<std::wstring> ItemComponent(std::string_view item) {
    if (item.size() < 3)
        return std::nullopt;
    const BYTE type = static_cast<BYTE>(item[2]);
    if ((type & 0x70) == 0x20) { // a drive of My Computer: "C:\" in ASCII
        if (item.size() < 5 || item[4] != ':')
            return std::nullopt;
        return std::wstring{static_cast<wchar_t>(static_cast<unsigned char>(item[3])), L':'};
    }
    if ((type & 0x70) != 0x30)
        return std::nullopt;
    const bool unicode = (type & 0x04) != 0;
    constexpr std::size_t kPrimaryNameOffset = 14;
    std::optional<std::string_view> primary =
        TerminatedAt(item, kPrimaryNameOffset, unicode ? 2 : 1);
    if (!primary)
        return std::nullopt;
    std::size_t afterName = kPrimaryNameOffset + primary->size() + (unicode ? 2 : 1);
    if (std::optional<std::wstring> longName = FileEntryLongName(item, afterName))
        return longName;
    return unicode ? Utf16LeToWide(*primary) : AnsiToWide(*primary);
}

// The target's path from the ID list: a drive item, then one file entry a component.
std::wstring IdListPath(std::string_view list) {
    ByteReader items(list);
    std::wstring path;
    for (;;) {
        const std::size_t size = items.U16();
        if (!items.Ok() || size == 0)
            break;
        if (size < 2)
            return {};
        std::string_view item = list.substr(items.Position() - 2);
        items.Take(size - 2);
        if (!items.Ok())
            return {};
        std::optional<std::wstring> component = ItemComponent(item.substr(0, size));
        if (!component)
            continue;
        if (path.empty() && (component->size() != 2 || (*component)[1] != L':'))
            return {}; // a path that does not begin with a drive is not one we can start
        path += path.empty() ? *component : L"\\" + *component;
    }
    if (path.size() == 2)
        path += L'\\';
    return path;
}
} // namespace

std::wstring LinkTargetPath(const ShellLinkData& link) {
    if (link.drive == 0)
        return {};
    std::wstring path{link.drive, L':', L'\\'};
    for (std::size_t i = 0; i < link.items.size(); ++i)
        path += (i ? L"\\" : L"") + link.items[i].name;
    return path;
}

std::optional<std::string> WriteShellLink(const ShellLinkData& link) {
    const bool hasTarget = link.drive != 0;
    const bool hasLinkInfo = hasTarget && link.volume.has_value();
    DWORD flags = kIsUnicode | (hasTarget ? kHasLinkTargetIdList : 0) |
                  (hasLinkInfo ? kHasLinkInfo : 0) | (link.description.empty() ? 0 : kHasName) |
                  (link.relativePath.empty() ? 0 : kHasRelativePath) |
                  (link.workingDirectory.empty() ? 0 : kHasWorkingDir) |
                  (link.arguments.empty() ? 0 : kHasArguments) |
                  (link.iconLocation.empty() ? 0 : kHasIconLocation);
    LinkPathItem target;
    if (!link.items.empty())
        target = link.items.back();
    else if (hasTarget)
        target.attributes = FILE_ATTRIBUTE_DIRECTORY; // a drive's root

    ByteWriter out;
    out.U32(kHeaderSize);
    out.Guid(CLSID_ShellLink);
    out.U32(flags);
    out.U32(target.attributes);
    out.Time(target.created);
    out.Time(target.accessed);
    out.Time(target.written);
    out.U32(target.size);
    out.U32(static_cast<std::uint32_t>(link.iconIndex));
    out.U32(kShowNormal);
    out.U16(0); // no hot key
    out.Zeros(10);

    if (hasTarget)
        WriteIdList(out, link);
    if (hasLinkInfo)
        WriteLinkInfo(out, link, *link.volume);
    for (const std::wstring* text : {&link.description, &link.relativePath, &link.workingDirectory,
                                     &link.arguments, &link.iconLocation})
        if (!text->empty())
            WriteStringData(out, *text);
    out.U32(0); // the terminal block: no extra data
    return out.Take();
}

std::optional<LinkFields> ReadShellLink(std::string_view bytes) {
    ByteReader in(bytes);
    if (in.U32() != kHeaderSize)
        return std::nullopt;
    std::string_view classId = in.Take(16);
    ByteWriter expected;
    expected.Guid(CLSID_ShellLink);
    if (!in.Ok() || classId != *expected.Take())
        return std::nullopt;
    const DWORD flags = in.U32();
    in.Take(0x38 - 0x18); // the target's attributes, times and size
    LinkFields link;
    link.iconIndex = static_cast<int>(in.U32());
    in.Take(kHeaderSize - 0x3C);
    if (!in.Ok())
        return std::nullopt;

    if (flags & kHasLinkTargetIdList) {
        const std::string_view list = in.Take(in.U16());
        if (!in.Ok())
            return std::nullopt;
        link.target = IdListPath(list);
    }
    if (flags & kHasLinkInfo) {
        ByteReader sizeField = in;
        const std::size_t size = sizeField.U32();
        const std::string_view info = in.Take(size);
        if (!in.Ok() || size < 0x1C)
            return std::nullopt;
        if (std::optional<std::wstring> path = ReadLinkInfoPath(info); path && !path->empty())
            link.target = std::move(*path);
    }
    const std::pair<DWORD, std::wstring*> strings[] = {
        {kHasName, &link.description},
        {kHasRelativePath, &link.relativePath},
        {kHasWorkingDir, &link.workingDirectory},
        {kHasArguments, &link.arguments},
        {kHasIconLocation, &link.iconLocation},
    };
    const bool unicode = (flags & kIsUnicode) != 0;
    for (const auto& [bit, text] : strings) {
        if ((flags & bit) == 0)
            continue;
        const std::size_t count = in.U16();
        const std::string_view raw = in.Take(unicode ? 2 * count : count);
        if (!in.Ok())
            return std::nullopt;
        *text = unicode ? Utf16LeToWide(raw) : AnsiToWide(raw);
    }
    return link;
}

std::wstring ResolvedLinkTarget(const LinkFields& link, std::wstring_view linkFile) {
    if (!link.target.empty() || link.relativePath.empty())
        return link.target;
    std::size_t slash = linkFile.rfind(L'\\');
    if (slash == std::wstring_view::npos)
        return {};
    return FullWindowsPath(std::wstring(linkFile.substr(0, slash + 1)) + link.relativePath);
}

std::wstring RelativeLinkPath(std::wstring_view linkFile, std::wstring_view target) {
    auto split = [](std::wstring_view path) {
        std::vector<std::wstring_view> parts;
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = std::min(path.find(L'\\', start), path.size());
            if (end > start)
                parts.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    };
    std::vector<std::wstring_view> from = split(linkFile);
    std::vector<std::wstring_view> to = split(target);
    if (from.size() < 2 || to.size() < 2 || !EqualsNoCase(from[0], to[0]))
        return {};
    from.pop_back(); // the link's own name
    // The target's own name is always spelled out, even when a folder of the link's
    // path has the same name.
    std::size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && EqualsNoCase(from[common], to[common]))
        ++common;
    std::wstring relative;
    for (std::size_t i = common; i < from.size(); ++i)
        relative += L"..\\";
    if (relative.empty())
        relative = L".\\";
    for (std::size_t i = common; i < to.size(); ++i)
        relative += std::wstring(to[i]) + (i + 1 < to.size() ? L"\\" : L"");
    return relative;
}

} // namespace platform
