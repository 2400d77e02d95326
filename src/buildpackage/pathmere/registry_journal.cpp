/*
 * Keeps, per package, a text journal of the registry values an install script created.
 * RegistryJournalPath derives the file from the XDG state folder, the current prefix's id and an
 * escaped package name. FormatRegistryJournal and ParseRegistryJournal convert between values and
 * tab-separated, backslash-escaped lines. MergeRegistryJournal reads the existing journal, folds
 * new values in and rewrites the whole file, while RegistryKeyLevels and JoinRegistryKeyLevels
 * split and rebuild key paths so levels can be counted.
 */
#include "buildpackage/pathmere/registry_journal.h"

#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/host/xdg_dirs.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/desktop_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace pathmere {
namespace {

// 16 MiB; anything larger is read as an empty journal.
constexpr std::uintmax_t kLargestJournal = 16 << 20;
// Longer names are hashed: a file name holds at most 255 bytes.
constexpr std::size_t kLongestReadableName = 200;

// The package name as one file name: '%' escapes every byte that could make it a path, a
// hidden or special name, or a control character.
std::string JournalFileName(const std::wstring& packageName) {
    // Escaping works on UTF-8 bytes, so non-ASCII characters pass through as their bytes.
    // "My.Game/1" becomes "My%2EGame%2F1.registry", and because every dot is escaped the name can
    // never start with a dot or be "." or "..".
    const std::string utf8 = platform::WideToUtf8(packageName);
    std::string name;
    for (const unsigned char byte : utf8) {
        if (byte < 0x20 || byte == 0x7f || byte == '/' || byte == '.' || byte == '%' ||
            byte == '\\') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        } else {
            name += static_cast<char>(byte);
        }
    }
    // The hash covers the unescaped UTF-8; 16 hex digits plus ".registry" make 25 bytes.
    if (name.size() > kLongestReadableName) {
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (const unsigned char byte : utf8)
            hash = (hash ^ byte) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name = hex;
    }
    return name + ".registry";
}

// Backslash is escaped as well, so SplitFields can undo every escape, and an unescaped tab or
// newline only ever separates fields or lines.
void AppendEscaped(std::string& line, const std::wstring& field) {
    for (const char c : platform::WideToUtf8(field)) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

// Always returns at least one field. A tab starts a new field, backslash-t gives a tab, an unknown
// escape such as backslash-x keeps the x, and a backslash at the very end stays literal.
std::vector<std::wstring> SplitFields(std::string_view line) {
    std::vector<std::wstring> fields(1);
    std::string field;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.back() = platform::Utf8ToWide(field);
            fields.emplace_back();
            field.clear();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            field += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            field += c;
        }
    }
    fields.back() = platform::Utf8ToWide(field);
    return fields;
}

// Registry names compare without regard to case; createdLevels is left out so that merging can
// combine the counts.
bool SameValue(const CreatedRegistryValue& a, const CreatedRegistryValue& b) {
    return platform::EqualsNoCase(a.root, b.root) && platform::EqualsNoCase(a.key, b.key) &&
           platform::EqualsNoCase(a.valueName, b.valueName);
}

} // namespace

std::vector<std::wstring> RegistryKeyLevels(const std::wstring& path) {
    std::vector<std::wstring> levels;
    std::size_t start = 0;
    // The <= lets the piece after the last backslash be taken; start passes size only once end has
    // reached it. A path of A, two backslashes, B and a trailing backslash gives A and B.
    while (start <= path.size()) {
        // find returns npos when no backslash is left, and that is clamped to the path's end.
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start)
            levels.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::wstring JoinRegistryKeyLevels(const std::vector<std::wstring>& levels, std::size_t count) {
    std::wstring path;
    // A count beyond the levels is clamped; count 0 gives an empty path.
    for (std::size_t i = 0; i < count && i < levels.size(); ++i)
        path += (i ? L"\\" : L"") + levels[i];
    return path;
}

std::optional<std::string> RegistryJournalPath(const std::wstring& packageName) {
    if (packageName.empty())
        return std::nullopt;
    // Each prefix keeps its own journal, even for the same package name.
    return platform::XdgStateHome() + "/pathmere/" +
           platform::PrefixId(platform::CurrentPrefix().Root()) + "/" +
           JournalFileName(packageName);
}

std::string FormatRegistryJournal(const std::vector<CreatedRegistryValue>& values) {
    std::string text;
    for (const CreatedRegistryValue& value : values) {
        AppendEscaped(text, value.root);
        text += '\t';
        AppendEscaped(text, value.key);
        text += '\t';
        AppendEscaped(text, value.valueName);
        // createdLevels is written in decimal as the fourth field, and every line, the last
        // included, ends with a newline.
        text += '\t' + std::to_string(value.createdLevels) + '\n';
    }
    return text;
}

std::vector<CreatedRegistryValue> ParseRegistryJournal(const std::string& text) {
    std::vector<CreatedRegistryValue> values;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::vector<std::wstring> fields =
            SplitFields(std::string_view(text).substr(start, end - start));
        // A last line without a newline is still parsed; start then passes the size and ends the
        // loop.
        start = end + 1;
        const std::wstring& levels = fields.back();
        // With at most three digits stoi sees at most 999 and cannot throw; a sign, a space or any
        // other count of fields drops the line.
        if (fields.size() != 4 || levels.empty() || levels.size() > 3 ||
            levels.find_first_not_of(L"0123456789") != std::wstring::npos)
            continue;
        values.push_back({fields[0], fields[1], fields[2], std::stoi(levels)});
    }
    return values;
}

std::vector<CreatedRegistryValue> ReadRegistryJournal(const std::string& path) {
    std::error_code error;
    // A missing file makes file_size fail, which gives an empty journal.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kLargestJournal)
        return {};
    std::ifstream in(path, std::ios::binary);
    return ParseRegistryJournal(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

bool MergeRegistryJournal(const std::string& path,
                          const std::vector<CreatedRegistryValue>& values) {
    // Returning early leaves an existing file untouched and creates none.
    if (values.empty())
        return true;
    std::vector<CreatedRegistryValue> merged = ReadRegistryJournal(path);
    for (const CreatedRegistryValue& value : values) {
        // Each value is searched in the growing merged list, so duplicates within `values` are
        // folded together too.
        auto known = std::find_if(merged.begin(), merged.end(),
                                  [&](const auto& earlier) { return SameValue(earlier, value); });
        if (known == merged.end())
            merged.push_back(value);
        else
            known->createdLevels = std::max(known->createdLevels, value.createdLevels);
    }
    std::error_code error;
    // A failure here is not reported on its own; the write below then fails and its result is
    // returned.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return platform::ReplaceHostFile(path, FormatRegistryJournal(merged));
}

} // namespace pathmere
