// The .lnk writer and reader on any link: targets of any components, strings of any characters
// (beyond the BMP, lone surrogates, past the format's 16-bit counts) and any icon. What
// it writes is read back by a strict reader of the Shell Link format below and, where
// liblnk is installed, by liblnk from memory, and by our own reader: all must find what was
// asked for. Our reader also takes the raw input as a file and must stay inside it. A link
// the format cannot hold is refused as a whole. The COM object then saves the same
// strings into a prefix: a refused save leaves the file that was there untouched.
#include "fuzz_prefix.h"

#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/link_format.h"
#include "platform/shell/shell_link.h"

#include <fuzzer/FuzzedDataProvider.h>

#if PATHMERE_HAVE_LIBLNK
#include <libbfio.h>
#include <liblnk.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::LinkPathItem;
using platform::ShellLinkData;

constexpr std::size_t kMaxCount16 = 0xFFFF;

std::string linkFolder;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "link check failed: %s\n", what);
        std::abort();
    }
}

// A string of one of several kinds, sometimes repeated to far past the format's limit.
std::wstring TakeString(FuzzedDataProvider& input) {
    std::wstring text;
    const int kind = input.ConsumeIntegralInRange(0, 3);
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 24);
    for (std::size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
        switch (kind) {
        case 0: // printable ASCII
            text += static_cast<wchar_t>(input.ConsumeIntegralInRange(0x20, 0x7E));
            break;
        case 1: // any UTF-16 unit but the null, lone surrogates among them
            text += static_cast<wchar_t>(input.ConsumeIntegralInRange<std::uint16_t>(1, 0xFFFF));
            break;
        case 2: // any code point, beyond the BMP too
            text += static_cast<wchar_t>(input.ConsumeIntegralInRange<char32_t>(1, 0x10FFFF));
            break;
        default: // CJK and emoji, as game names have them
            text += input.ConsumeBool()
                        ? static_cast<wchar_t>(input.ConsumeIntegralInRange(0x4E00, 0x9FFF))
                        : static_cast<wchar_t>(input.ConsumeIntegralInRange(0x1F300, 0x1FAFF));
        }
    }
    // Now and then repeated to about the format's limit of 65535 UTF-16 units, which the
    // input's size need not reach. Rare, as converting such text is slow; an input that ran
    // out reads zeros, so the choice is on the value zero does not give.
    if (!text.empty() && input.ConsumeIntegralInRange(0, 31) == 31) {
        const std::size_t times =
            input.ConsumeIntegralInRange<std::size_t>(60000, 70000) / text.size();
        std::wstring repeated;
        for (std::size_t i = 0; i < times; ++i)
            repeated += text;
        text = std::move(repeated);
    }
    return text;
}

std::string Utf16(std::wstring_view text) {
    return platform::WideToUtf16Le(text);
}
// UTF-16 units, counted without converting: long text is slow to convert here.
std::size_t Units(std::wstring_view text) {
    return text.size() + std::count_if(text.begin(), text.end(), [](wchar_t c) {
               return static_cast<char32_t>(c) > 0xFFFF && static_cast<char32_t>(c) <= 0x10FFFF;
           });
}

FILETIME TakeTime(FuzzedDataProvider& input) {
    const auto value = input.ConsumeIntegral<std::uint64_t>();
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

ShellLinkData TakeLink(FuzzedDataProvider& input) {
    ShellLinkData link;
    const int drive = input.ConsumeIntegralInRange(0, 26);
    link.drive = drive == 0 ? 0 : static_cast<wchar_t>(L'A' + drive - 1);
    const int items = link.drive ? input.ConsumeIntegralInRange(0, 6) : 0;
    for (int i = 0; i < items; ++i) {
        LinkPathItem item;
        // A path's components are never empty.
        item.name = TakeString(input);
        if (item.name.empty())
            item.name = L"x";
        item.attributes = input.ConsumeIntegral<DWORD>();
        item.created = TakeTime(input);
        item.accessed = TakeTime(input);
        item.written = TakeTime(input);
        item.size = input.ConsumeIntegral<DWORD>();
        link.items.push_back(std::move(item));
    }
    if (link.drive && input.ConsumeBool())
        link.volume = platform::LinkVolume{input.ConsumeIntegralInRange<UINT>(0, 6),
                                           input.ConsumeIntegral<DWORD>(), TakeString(input)};
    for (std::wstring* text : {&link.description, &link.relativePath, &link.workingDirectory,
                               &link.arguments, &link.iconLocation})
        *text = TakeString(input);
    link.iconIndex = input.ConsumeIntegral<int>();
    return link;
}

// Little-endian reads that fail the run past the end of the file.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    std::uint32_t Field(std::size_t width) {
        Check(at + width <= bytes.size(), "a field inside the file");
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
        Check(count <= bytes.size() - at, "a part inside the file");
        std::string_view part = bytes.substr(at, count);
        at += count;
        return part;
    }
    // Text up to its terminating NUL (of `unit` bytes), which is passed over.
    std::string_view Terminated(std::size_t unit) {
        std::size_t end = at;
        while (end + unit <= bytes.size() &&
               bytes.substr(end, unit).find_first_not_of('\0') != std::string_view::npos)
            end += unit;
        Check(end + unit <= bytes.size(), "a string ended inside its part");
        std::string_view text = bytes.substr(at, end - at);
        at = end + unit;
        return text;
    }
    std::size_t Position() const { return at; }
    std::size_t Left() const { return bytes.size() - at; }

private:
    std::string_view bytes;
    std::size_t at = 0;
};

std::string GuidBytes(const GUID& guid) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(guid.Data1 >> (8 * i));
    for (std::uint16_t part : {guid.Data2, guid.Data3}) {
        bytes += static_cast<char>(part);
        bytes += static_cast<char>(part >> 8);
    }
    bytes.append(reinterpret_cast<const char*>(guid.Data4), 8);
    return bytes;
}

constexpr GUID kMyComputer = {
    0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// One file-entry item: its kind, its primary name, and the long name in the extension
// block that the item's last field points at.
void CheckFileEntryItem(std::string_view item, const LinkPathItem& expected) {
    Reader in(item);
    in.U16(); // the item's size, checked by the list
    const bool folder = (expected.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Check(in.U8() == (folder ? 0x31u : 0x32u), "a file entry of the target's kind");
    in.U8();
    Check(in.U32() == (folder ? 0 : expected.size), "the file's size");
    in.U32();
    Check(in.U16() == (expected.attributes & 0xFFFF), "the item's attributes");
    Check(!in.Terminated(1).empty(), "a primary name");

    Check(item.size() >= 2, "room for the extension's offset");
    Reader tail(item.substr(item.size() - 2));
    const std::size_t extension = tail.U16();
    Check(extension >= in.Position() && extension % 2 == 0 && extension + 2 <= item.size(),
          "the extension follows the primary name on a 16-bit boundary");
    // The extension ends with that offset, which its size counts.
    Reader block(item.substr(extension, item.size() - 2 - extension));
    Check(block.U16() == item.size() - extension, "the extension fills the rest of the item");
    Check(block.U16() >= 3 && block.U32() == 0xBEEF0004, "an extension of version 3 or later");
    block.Take(8 + 2); // the dates and the size field of its version
    block.U16();
    Check(block.Terminated(2) == Utf16(expected.name), "the long name of the component");
    Check(block.Left() == 0, "nothing after the long name");
}

void CheckIdList(Reader& in, const ShellLinkData& link) {
    const std::size_t size = in.U16();
    const std::string_view list = in.Take(size);
    Reader items(list);
    std::vector<std::string_view> found;
    for (;;) {
        const std::size_t itemSize = items.U16();
        if (itemSize == 0)
            break;
        Check(itemSize >= 2, "an item no smaller than its size field");
        found.push_back(list.substr(items.Position() - 2, itemSize));
        items.Take(itemSize - 2);
    }
    Check(items.Left() == 0, "the list's size counts its items and terminator");
    Check(found.size() == link.items.size() + 2, "My Computer, the drive, one item a component");
    Check(found[0] == std::string("\x14\0\x1F\x50", 4) + GuidBytes(kMyComputer),
          "My Computer first");
    const std::string drive = platform::WideToAnsi(std::wstring{link.drive, L':', L'\\'});
    Check(found[1].size() == 0x19 && found[1].substr(2, 1) == "\x2F" &&
              found[1].substr(3, drive.size()) == drive &&
              found[1].find_first_not_of('\0', 3 + drive.size()) == std::string_view::npos,
          "the drive item names the target's drive");
    for (std::size_t i = 0; i < link.items.size(); ++i)
        CheckFileEntryItem(found[i + 2], link.items[i]);
}

// The LinkInfo: a local volume and the target's full path, in the ANSI code page and in
// UTF-16; every offset inside the structure.
void CheckLinkInfo(Reader& in, const ShellLinkData& link) {
    Reader sizeField = in;
    const std::size_t size = sizeField.U32();
    const std::string_view info = in.Take(size);
    Reader header(info);
    header.U32();
    Check(header.U32() == 0x24, "a header with the Unicode offsets");
    Check(header.U32() == 1, "a volume and a local path, no network share");
    const std::size_t volume = header.U32();
    const std::size_t localPath = header.U32();
    Check(header.U32() == 0, "no network share");
    const std::size_t suffix = header.U32();
    const std::size_t localPathUnicode = header.U32();
    const std::size_t suffixUnicode = header.U32();
    for (std::size_t offset : {volume, localPath, suffix, localPathUnicode, suffixUnicode})
        Check(offset >= 0x24 && offset < size, "an offset inside the LinkInfo");

    Reader volumeId(info.substr(volume));
    const std::size_t volumeSize = volumeId.U32();
    Check(volumeSize >= 0x10 && volume + volumeSize <= size, "a VolumeID inside the LinkInfo");
    Check(volumeId.U32() == link.volume->driveType, "the drive type");
    Check(volumeId.U32() == link.volume->serialNumber, "the volume's serial number");
    const std::size_t label = volumeId.U32();
    Reader labelText(info.substr(volume + label, volumeSize - label));
    Check(labelText.Terminated(1) == platform::WideToAnsi(link.volume->label), "the label");

    const std::wstring path = platform::LinkTargetPath(link);
    Check(Reader(info.substr(localPath)).Terminated(1) == platform::WideToAnsi(path),
          "the ANSI path");
    Check(Reader(info.substr(suffix)).Terminated(1).empty(), "an empty ANSI suffix");
    Check(Reader(info.substr(localPathUnicode)).Terminated(2) == Utf16(path), "the UTF-16 path");
    Check(Reader(info.substr(suffixUnicode)).Terminated(2).empty(), "an empty UTF-16 suffix");
}

std::vector<const std::wstring*> Strings(const ShellLinkData& link) {
    return {&link.description, &link.relativePath, &link.workingDirectory, &link.arguments,
            &link.iconLocation};
}

// The whole file, strictly: every part where the header's flags say, each size and
// count agreeing with what follows, nothing after the terminal block.
void CheckLinkFile(std::string_view bytes, const ShellLinkData& link) {
    Reader in(bytes);
    Check(in.U32() == 0x4C, "the header's size");
    Check(in.Take(16) == GuidBytes(CLSID_ShellLink), "the link's class");
    const bool hasTarget = link.drive != 0;
    const bool hasInfo = hasTarget && link.volume;
    std::uint32_t flags = 0x80 | (hasTarget ? 0x01 : 0) | (hasInfo ? 0x02 : 0);
    for (std::uint32_t bit = 0x04; const std::wstring* text : Strings(link)) {
        flags |= text->empty() ? 0 : bit;
        bit <<= 1;
    }
    Check(in.U32() == flags, "the flags name exactly the parts written");
    const LinkPathItem last = link.items.empty() ? LinkPathItem{} : link.items.back();
    const DWORD attributes =
        link.items.empty() && hasTarget ? FILE_ATTRIBUTE_DIRECTORY : last.attributes;
    Check(in.U32() == attributes, "the target's attributes");
    for (const FILETIME& time : {last.created, last.accessed, last.written})
        Check(in.U32() == time.dwLowDateTime && in.U32() == time.dwHighDateTime,
              "the target's times");
    Check(in.U32() == last.size, "the target's size");
    Check(in.U32() == static_cast<std::uint32_t>(link.iconIndex), "the icon's index");
    Check(in.U32() == 1, "shown normally");
    Check(in.Take(12) == std::string(12, '\0'), "no hot key, reserved fields zero");

    if (hasTarget)
        CheckIdList(in, link);
    if (hasInfo)
        CheckLinkInfo(in, link);
    for (const std::wstring* text : Strings(link)) {
        if (text->empty())
            continue;
        const std::size_t count = in.U16();
        Check(in.Take(2 * count) == Utf16(*text), "a string as given");
    }
    Check(in.U32() < 4, "the terminal block");
    Check(in.Left() == 0, "nothing after the terminal block");
}

// A link the writer refused holds a part past a 16-bit size: a long string, or a list of
// items too long (each item holds its name twice, about three bytes a character).
bool MustFit(const ShellLinkData& link) {
    for (const std::wstring* text : Strings(link))
        if (Units(*text) > kMaxCount16)
            return false;
    std::size_t listBytes = 64;
    for (const LinkPathItem& item : link.items)
        listBytes += 48 + 4 * Units(item.name); // UTF-16 and at most two ANSI bytes each
    return listBytes <= kMaxCount16 / 2;
}

// Text that liblnk gives back unchanged: this version cannot convert a lone surrogate,
// decodes characters beyond the BMP wrongly (U+1F523 comes back as U+1F124) and drops a
// leading U+FEFF or U+FFFE as a byte-order mark, so those are left to the strict reader above.
bool LibLnkKeeps(std::wstring_view text) {
    if (!text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE))
        return false;
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return static_cast<char32_t>(c) < 0xD800 ||
               (static_cast<char32_t>(c) >= 0xE000 && static_cast<char32_t>(c) <= 0xFFFF);
    });
}

// Our own reader finds in the bytes what was written: every string, the icon's index, and
// the target's full path. Text is compared as UTF-16 gives it back, where a lone surrogate
// reads as U+FFFD.
void CheckReadBack(std::string_view bytes, const ShellLinkData& link) {
    const std::optional<platform::LinkFields> read = platform::ReadShellLink(bytes);
    Check(read.has_value(), "the reader takes what the writer wrote");
    auto same = [](const std::wstring& found, const std::wstring& written) {
        return found == platform::Utf16LeToWide(Utf16(written));
    };
    Check(same(read->target, platform::LinkTargetPath(link)), "the reader finds the target");
    Check(same(read->description, link.description), "the reader finds the description");
    Check(same(read->relativePath, link.relativePath), "the reader finds the relative path");
    Check(same(read->workingDirectory, link.workingDirectory),
          "the reader finds the working folder");
    Check(same(read->arguments, link.arguments), "the reader finds the arguments");
    Check(same(read->iconLocation, link.iconLocation), "the reader finds the icon");
    Check(read->iconIndex == link.iconIndex, "the reader finds the icon's index");
}

#if PATHMERE_HAVE_LIBLNK
// liblnk, from the bytes in memory: each string it gives back is the one asked for.
class LibLnkFile {
public:
    explicit LibLnkFile(std::string& bytes) {
        libbfio_error_t* bfioError = nullptr;
        liblnk_error_t* error = nullptr;
        opened = libbfio_memory_range_initialize(&io, &bfioError) == 1 &&
                 libbfio_memory_range_set(io, reinterpret_cast<uint8_t*>(bytes.data()),
                                          bytes.size(), &bfioError) == 1 &&
                 liblnk_file_initialize(&file, &error) == 1 &&
                 liblnk_file_open_file_io_handle(file, io, LIBLNK_OPEN_READ, &error) == 1;
        if (error)
            liblnk_error_backtrace_fprint(error, stderr);
        liblnk_error_free(&error);
        libbfio_error_free(&bfioError);
    }
    ~LibLnkFile() {
        if (file) {
            liblnk_file_close(file, nullptr);
            liblnk_file_free(&file, nullptr);
        }
        if (io)
            libbfio_handle_free(&io, nullptr);
    }
    LibLnkFile(const LibLnkFile&) = delete;
    LibLnkFile& operator=(const LibLnkFile&) = delete;

    bool Opened() const { return opened; }

    using SizeGetter = int (*)(liblnk_file_t*, size_t*, liblnk_error_t**);
    using TextGetter = int (*)(liblnk_file_t*, uint16_t*, size_t, liblnk_error_t**);
    // The string as UTF-16LE bytes; nothing when the link has none or liblnk fails.
    std::optional<std::string> Text(SizeGetter getSize, TextGetter getText) {
        size_t size = 0;
        if (getSize(file, &size, nullptr) != 1 || size == 0)
            return std::nullopt;
        std::vector<uint16_t> units(size);
        if (getText(file, units.data(), size, nullptr) != 1)
            return std::nullopt;
        std::string bytes;
        for (std::size_t i = 0; i + 1 < size; ++i) {
            bytes += static_cast<char>(units[i] & 0xFF);
            bytes += static_cast<char>(units[i] >> 8);
        }
        return bytes;
    }
    std::uint32_t IconIndex() {
        uint32_t index = 0;
        liblnk_file_get_icon_index(file, &index, nullptr);
        return index;
    }

private:
    libbfio_handle_t* io = nullptr;
    liblnk_file_t* file = nullptr;
    bool opened = false;
};

void CheckWithLibLnk(std::string bytes, const ShellLinkData& link) {
    LibLnkFile file(bytes);
    Check(file.Opened(), "liblnk opens the link");
    const std::pair<LibLnkFile::SizeGetter, LibLnkFile::TextGetter> getters[] = {
        {liblnk_file_get_utf16_description_size, liblnk_file_get_utf16_description},
        {liblnk_file_get_utf16_relative_path_size, liblnk_file_get_utf16_relative_path},
        {liblnk_file_get_utf16_working_directory_size, liblnk_file_get_utf16_working_directory},
        {liblnk_file_get_utf16_command_line_arguments_size,
         liblnk_file_get_utf16_command_line_arguments},
        {liblnk_file_get_utf16_icon_location_size, liblnk_file_get_utf16_icon_location},
    };
    const std::vector<const std::wstring*> strings = Strings(link);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::wstring& text = *strings[i];
        if (!LibLnkKeeps(text))
            continue;
        std::optional<std::string> read = file.Text(getters[i].first, getters[i].second);
        if (text.empty() ? !read : read == Utf16(text))
            continue;
        std::fprintf(stderr, "string %zu, UTF-16 units written / read by liblnk:\n", i);
        for (const std::string& units : {Utf16(text), read.value_or("")}) {
            for (std::size_t at = 0; at + 1 < units.size(); at += 2)
                std::fprintf(stderr, " %04x",
                             static_cast<unsigned char>(units[at]) |
                                 static_cast<unsigned char>(units[at + 1]) << 8);
            std::fprintf(stderr, "\n");
        }
        Check(false, "liblnk reads the string back");
    }
    Check(file.IconIndex() == static_cast<std::uint32_t>(link.iconIndex),
          "liblnk reads the icon's index back");
    const std::wstring path = platform::LinkTargetPath(link);
    if (link.drive && link.volume && LibLnkKeeps(path))
        Check(file.Text(liblnk_file_get_utf16_local_path_size, liblnk_file_get_utf16_local_path) ==
                  Utf16(path),
              "liblnk reads the target's path back");
}
#endif

std::string ReadHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same strings through the COM object, saved over a file that is already there:
// a string the format cannot hold is refused by its setter, a target too long by Save,
// which then leaves the old file as it was and nothing else behind.
void CheckSavedLink(const ShellLinkData& link, const std::wstring& target) {
    const std::string hostLink = linkFolder + "/fuzz.lnk";
    const std::string oldContent = "the link that was there";
    std::ofstream(hostLink, std::ios::binary | std::ios::trunc) << oldContent;

    IShellLinkW* shellLink = nullptr;
    Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                           reinterpret_cast<void**>(&shellLink)) == S_OK,
          "a shell link object");
    ShellLinkData kept;
    auto set = [](std::wstring& field, const std::wstring& value, HRESULT result) {
        Check(result == (Units(value) > kMaxCount16 ? E_INVALIDARG : S_OK),
              "a setter refuses only what the format cannot hold");
        if (result == S_OK)
            field = value;
    };
    set(kept.description, link.description, shellLink->SetDescription(link.description.c_str()));
    set(kept.workingDirectory, link.workingDirectory,
        shellLink->SetWorkingDirectory(link.workingDirectory.c_str()));
    set(kept.arguments, link.arguments, shellLink->SetArguments(link.arguments.c_str()));
    const HRESULT icon = shellLink->SetIconLocation(link.iconLocation.c_str(), link.iconIndex);
    set(kept.iconLocation, link.iconLocation, icon);
    kept.iconIndex = icon == S_OK ? link.iconIndex : 0;
    shellLink->SetPath(target.c_str());

    IPersistFile* file = nullptr;
    Check(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK,
          "the link's file interface");
    const HRESULT saved = file->Save(L"C:\\links\\fuzz.lnk", FALSE);
    file->Release();
    shellLink->Release();

    const std::string written = ReadHostFile(hostLink);
    Check(std::distance(std::filesystem::directory_iterator(linkFolder),
                        std::filesystem::directory_iterator()) == 1,
          "nothing but the link in its folder");
    if (saved != S_OK) {
        Check(saved == HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "refused as too long");
        Check(written == oldContent, "a refused link writes nothing");
        return;
    }
    // The target's items and volume come from the prefix; the strings are checked.
    Reader in(written);
    Check(in.Take(0x14) == std::string("\x4C\0\0\0", 4) + GuidBytes(CLSID_ShellLink),
          "a saved link's header");
    const std::uint32_t flags = in.U32();
    in.Take(0x38 - 0x18);
    Check(in.U32() == static_cast<std::uint32_t>(kept.iconIndex), "the saved icon's index");
    in.Take(0x4C - 0x3C);
    if (flags & 0x01)
        in.Take(in.U16());
    if (flags & 0x02) {
        Reader size = in;
        in.Take(size.U32());
    }
    kept.relativePath = L"?";
    for (std::uint32_t bit = 0x04; const std::wstring* text : Strings(kept)) {
        if (flags & bit) {
            const std::string_view read = in.Take(2 * in.U16());
            Check(bit == 0x08 || read == Utf16(*text), "a saved string as set");
        } else {
            Check(bit == 0x08 || text->empty(), "a saved link has each string that was set");
        }
        bit <<= 1;
    }
    Check(in.U32() < 4 && in.Left() == 0, "a saved link ends with the terminal block");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkFolder = fuzzing::MakeFuzzPrefix() + "/links";
    std::filesystem::create_directories(linkFolder);
    CoInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The raw input as a .lnk file from anywhere: read, or refused, within its bytes.
    platform::ReadShellLink(std::string_view(reinterpret_cast<const char*>(data), size));

    FuzzedDataProvider input(data, size);
    const ShellLinkData link = TakeLink(input);
    std::optional<std::string> bytes = platform::WriteShellLink(link);
    if (MustFit(link))
        Check(bytes.has_value(), "a link that fits is written");
    if (bytes) {
        CheckLinkFile(*bytes, link);
        CheckReadBack(*bytes, link);
#if PATHMERE_HAVE_LIBLNK
        CheckWithLibLnk(*bytes, link);
#endif
    }
    // The target as a path in the prefix, from the same components.
    std::wstring target;
    if (link.drive)
        target = std::wstring{L'C', L':', L'\\'} + platform::LinkTargetPath(link).substr(3);
    CheckSavedLink(link, target);
    return 0;
}
