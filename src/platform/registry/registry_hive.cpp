/*
 * Reads and writes hive files in Wine's text format as a tree of Key objects, each holding its
 * subkeys and values in vectors sorted by CompareNames. ParseHive splits the text into lines,
 * builds keys from key lines (creating any missing parents), turns value lines into Values, and
 * keeps every line it cannot read as header, extra or stray lines so that SerializeHive writes it
 * back. SerializeHive walks the tree depth first on its own stack, writing each key through
 * AppendKeyLines, FormatValue and EscapeText. Names are UTF-16 units compared without case through
 * Fold, and value data is kept as little-endian bytes, converted by BytesFromUnits and
 * UnitsFromBytes.
 */
#include "platform/registry/registry_hive.h"

#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/registry/registry.h"

#include <locale.h>
#include <time.h>
#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace platform::registry {
namespace {

// Made once for the process; newlocale gives a null locale when C.UTF-8 is missing, and Fold then
// skips the lower-casing step.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// Lower case of the upper case: names that EqualsNoCase calls equal fold alike, and the
// order is Wine's (which lower-cases) for all but a handful of letters.
char16_t Fold(char16_t unit) {
    // ASCII folds without the locale: 'Q' (0x51) becomes 'q' (0x71), and every other unit below
    // 0x80 stays as it is.
    if (unit < 0x80)
        return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    wint_t upper = static_cast<wint_t>(ToUpperWide(static_cast<wchar_t>(unit)));
    locale_t locale = UnicodeLocale();
    wint_t lower = locale ? towlower_l(upper, locale) : upper;
    // A result above 0xFFFF does not fit one UTF-16 unit, so the unit is kept unfolded.
    return lower > 0xFFFF ? unit : static_cast<char16_t>(lower);
}

// Binary search over a vector kept in CompareNames order; nameOf picks the name out of an entry,
// so one helper serves both the subkey and the value vectors. The result is the matching entry if
// there is one, else the place where it would be inserted.
template <class Entries, class NameOf>
auto LowerBound(Entries& entries, NameView name, NameOf nameOf) {
    return std::lower_bound(entries.begin(), entries.end(), name,
                            [&](const auto& entry, NameView wanted) {
                                return CompareNames(nameOf(entry), wanted) < 0;
                            });
}

const Name& SubkeyName(const std::unique_ptr<Key>& key) {
    return key->KeyName();
}
const Name& ValueName(const Value& value) {
    return value.name;
}

// Code points above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800
// + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. Anything above 0x10FFFF becomes U+FFFD.
void AppendCodePoint(Name& out, char32_t c) {
    if (c > 0xFFFF && c <= 0x10FFFF) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
    }
}

// Returns -1 for a character that is not a hex digit, which callers use to stop scanning.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Empty text also counts as blank.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A raw UTF-8 sequence in a hive file (Wine writes escapes, people may not).
void AppendUtf8Sequence(std::string_view text, size_t& pos, Name& out) {
    // Length by lead byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 or above gives 4, and a lone
    // continuation byte counts as 1. The length is then cut at the end of the text, so a truncated
    // sequence never reads past it.
    auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - pos);
    for (wchar_t c : Utf8ToWide(text.substr(pos, length)))
        AppendCodePoint(out, static_cast<char32_t>(c));
    pos += length;
}

// Reads text written with Wine's escapes from `pos` up to the unescaped `end` character,
// leaving `pos` after it. False when the text stops before `end`.
bool ParseEscaped(std::string_view text, size_t& pos, char end, Name& out) {
    while (pos < text.size()) {
        char c = text[pos];
        if (c == end) {
            ++pos;
            return true;
        }
        // Bytes from 0x80 up start raw UTF-8, which is decoded and not taken as a single unit.
        if (static_cast<unsigned char>(c) >= 0x80) {
            AppendUtf8Sequence(text, pos, out);
            continue;
        }
        ++pos;
        if (c != '\\') {
            out += static_cast<char16_t>(c);
            continue;
        }
        // A backslash as the last character leaves the text unterminated.
        if (pos >= text.size())
            return false;
        char escaped = text[pos];
        static constexpr std::string_view kLetters = "abefnrtv";
        // kLetters and kControls share an index: 'n' at index 4 gives 10, 'e' at index 6 gives 27.
        static constexpr char16_t kControls[] = {7, 8, 27, 12, 10, 13, 9, 11};
        if (size_t letter = kLetters.find(escaped); letter != std::string_view::npos) {
            out += kControls[letter];
            ++pos;
        } else if (escaped == 'x') {
            unsigned value = 0;
            int digits = 0;
            // At most four hex digits: "\x41z" gives 'A' and stops at 'z'; "\x" with no digit
            // gives a plain 'x'.
            for (++pos; digits < 4 && pos < text.size() && HexDigit(text[pos]) >= 0; ++pos)
                value = value * 16 + static_cast<unsigned>(HexDigit(text[pos])), ++digits;
            out += digits ? static_cast<char16_t>(value) : u'x';
        } else if (escaped >= '0' && escaped <= '7') {
            unsigned value = 0;
            // At most three octal digits, starting at the escaped character: "\101" gives 65
            // ('A'), "\0" gives a NUL.
            for (int digits = 0;
                 digits < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
                 ++digits, ++pos)
                value = value * 8 + static_cast<unsigned>(text[pos] - '0');
            out += static_cast<char16_t>(value);
        } else if (static_cast<unsigned char>(escaped) >= 0x80) {
            AppendUtf8Sequence(text, pos, out);
        } else {
            // Any other escaped character stands for itself, so "\\" gives a backslash and "\"" a
            // quote.
            out += static_cast<char16_t>(escaped);
            ++pos;
        }
    }
    return false;
}

std::optional<std::uint64_t> ParseHexNumber(std::string_view text, size_t maxDigits) {
    // Empty text and more than maxDigits digits are rejected, so with at most 16 digits the value
    // cannot overflow; "ffffffff" with 8 allowed gives 4294967295.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

std::string_view TrimEnd(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The bytes of "hex:" data: two-digit numbers separated by commas.
std::optional<std::string> ParseHexBytes(std::string_view text) {
    // Each byte takes one or two digits: "1,ab" gives 0x01 and 0xAB, while "abc" fails because 'c'
    // is not a comma. Empty text gives no bytes, and a trailing comma is accepted.
    std::string bytes;
    size_t pos = 0;
    auto skipSpaces = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r'))
            ++pos;
    };
    for (skipSpaces(); pos < text.size(); skipSpaces()) {
        size_t digits = 0;
        while (digits < 2 && pos + digits < text.size() && HexDigit(text[pos + digits]) >= 0)
            ++digits;
        // Zero digits, as in ",,", fail here because ParseHexNumber rejects empty text.
        auto value = ParseHexNumber(text.substr(pos, digits), 2);
        if (!value)
            return std::nullopt;
        bytes += static_cast<char>(*value);
        pos += digits;
        skipSpaces();
        if (pos < text.size() && text[pos++] != ',')
            return std::nullopt;
    }
    return bytes;
}

// The data of a value line after "=": a string, "str(N):", "dword:" or "hex(N):" form.
bool ParseValueData(std::string_view text, Value& value) {
    // For "hex(" and "):", the text "hex(7):00,00" yields type 7 and leaves "00,00" in text; the
    // type takes at most eight hex digits.
    auto typeIn = [&](std::string_view prefix, std::string_view suffix) -> std::optional<DWORD> {
        size_t close = text.find(suffix);
        if (text.rfind(prefix, 0) != 0 || close == std::string_view::npos)
            return std::nullopt;
        auto type = ParseHexNumber(text.substr(prefix.size(), close - prefix.size()), 8);
        if (type)
            text.remove_prefix(close + suffix.size());
        return type ? std::optional<DWORD>(static_cast<DWORD>(*type)) : std::nullopt;
    };
    std::optional<DWORD> stringType;
    // A bare quote and "str:" both give REG_SZ; "str(2):" takes type 2 from the text.
    if (text.rfind("\"", 0) == 0) {
        stringType = REG_SZ;
        text.remove_prefix(1);
    } else if (text.rfind("str:\"", 0) == 0) {
        stringType = REG_SZ;
        text.remove_prefix(5);
    } else {
        stringType = typeIn("str(", "):\"");
    }
    if (stringType) {
        Name units;
        size_t pos = 0;
        // Only blanks may follow the closing quote.
        if (!ParseEscaped(text, pos, '"', units) || !IsBlank(text.substr(pos)))
            return false;
        // The stored data keeps its terminator: "ab" becomes the six bytes 61 00 62 00 00 00.
        units += u'\0';
        value.type = *stringType;
        value.data = BytesFromUnits(units);
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        // Trailing blanks are trimmed, then the number is stored little-endian: dword:00000102
        // gives the bytes 02 01 00 00.
        auto number = ParseHexNumber(TrimEnd(text.substr(6)), 8);
        if (!number)
            return false;
        value.type = REG_DWORD;
        value.data.clear();
        for (int shift = 0; shift < 32; shift += 8)
            value.data += static_cast<char>((*number >> shift) & 0xFF);
        return true;
    }
    std::optional<DWORD> hexType;
    if (text.rfind("hex:", 0) == 0) {
        hexType = REG_BINARY;
        text.remove_prefix(4);
    } else {
        // "hex:" gives REG_BINARY; "hex(b):" gives type 11.
        hexType = typeIn("hex(", "):");
    }
    auto bytes = hexType ? ParseHexBytes(text) : std::nullopt;
    if (!bytes)
        return false;
    value.type = *hexType;
    value.data = std::move(*bytes);
    return true;
}

// A value line, its continuation lines joined (without the backslashes and indentation).
std::optional<Value> ParseValueLine(std::string_view text) {
    Value value;
    size_t pos = 1;
    // text must not be empty; ParseHive calls this only for lines starting with a quote or '@'.
    // '@' names the default value, whose name stays empty.
    if (text[0] == '"') {
        if (!ParseEscaped(text, pos, '"', value.name))
            return std::nullopt;
    } else if (text[0] != '@') {
        return std::nullopt;
    }
    // The '=' must follow the name directly.
    if (pos >= text.size() || text[pos] != '=')
        return std::nullopt;
    if (!ParseValueData(text.substr(pos + 1), value))
        return std::nullopt;
    return value;
}

// The path parts of a key line and, when the line gives one, its seconds.
struct KeyLine {
    std::vector<Name> names;
    std::optional<std::uint32_t> seconds;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    Name path;
    size_t pos = 1;
    if (!ParseEscaped(line, pos, ']', path))
        return std::nullopt;
    KeyLine key;
    // The escaped separator has already become one backslash; empty parts, from doubled or leading
    // backslashes, are dropped. The loop runs to size() so the last part is taken.
    for (size_t start = 0; start <= path.size();) {
        size_t slash = std::min(path.find(u'\\', start), path.size());
        if (slash > start)
            key.names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    // Wine reads the seconds as a 32-bit number; a larger one is taken as the largest.
    constexpr std::uint64_t kMaxSeconds = UINT32_MAX;
    std::uint64_t seconds = 0;
    size_t digits = 0;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++digits)
        seconds = std::min(seconds * 10 + static_cast<unsigned>(line[pos] - '0'), kMaxSeconds);
    if (digits)
        key.seconds = static_cast<std::uint32_t>(seconds);
    return key;
}

std::uint64_t Ticks(const FILETIME& time) {
    return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

std::uint64_t TicksFromUnixSeconds(std::uint32_t seconds) {
    return Ticks(FileTimeFromUnix(seconds, 0));
}

// snprintf cuts the result at 31 characters; every format used here stays within that.
std::string Printf(const char* format, unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The lines of one key, without those of its subkeys.
void AppendKeyLines(const Key& key, const std::vector<NameView>& path, std::string& out) {
    // A key gets its own line when it has values or extra lines, or is a leaf other than the root.
    // A key with only subkeys is left out because reading its subkeys' paths creates it again.
    bool listed = !key.Values().empty() || !key.extraLines.empty() ||
                  (key.Subkeys().empty() && !path.empty());
    if (listed) {
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        UnixFromFileTime({static_cast<DWORD>(key.modified), static_cast<DWORD>(key.modified >> 32)},
                         seconds, nanoseconds);
        // The key line gives whole seconds; "#time=" then keeps the full tick count, high half
        // unpadded and low half padded to eight digits: 0x01D9ABCD00000010 becomes
        // "#time=1d9abcd00000010".
        out += "\n[" + FormatKeyPath(path) + "] ";
        out += std::to_string(static_cast<std::uint32_t>(seconds));
        out += "\n#time=" + Printf("%llx", key.modified >> 32) +
               Printf("%08llx", key.modified & 0xFFFFFFFF) + "\n";
        for (const std::string& line : key.extraLines)
            out += line + "\n";
        for (const Value& value : key.Values())
            out += FormatValue(value) + "\n";
    }
    // The first stray line is the unreadable key line that started them, so reading the file back
    // makes them stray again.
    if (!key.strayLines.empty()) {
        out += "\n";
        for (const std::string& line : key.strayLines)
            out += line + "\n";
    }
}

} // namespace

// Little-endian: 'A' (0x41) becomes 41 00.
std::string BytesFromUnits(NameView units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// An odd last byte is ignored.
Name UnitsFromBytes(std::string_view bytes) {
    Name units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return units;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Turns four-byte WCHARs into UTF-16 units; WideFromName does the reverse.
Name NameFromWide(std::wstring_view text) {
    Name name;
    name.reserve(text.size());
    for (wchar_t c : text)
        AppendCodePoint(name, static_cast<char32_t>(c));
    return name;
}

std::wstring WideFromName(NameView name) {
    std::wstring text;
    text.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t unit = name[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] < 0xE000) {
            // A high surrogate followed by a low one joins into one character: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Lone surrogates pass as they are.
            text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (name[++i] - 0xDC00));
        } else {
            text += static_cast<wchar_t>(unit);
        }
    }
    return text;
}

// Orders by folded units, then the shorter name first: "abc" against "ABCD" gives -1. Every sorted
// vector of subkeys and values is kept in this order, and each lookup relies on it.
int CompareNames(NameView a, NameView b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        char16_t x = Fold(a[i]);
        char16_t y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Tears down the tree with a work list, so a deep tree does not recurse through nested unique_ptr
// destructors.
Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending = std::move(subkeys);
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        std::move(key->subkeys.begin(), key->subkeys.end(), std::back_inserter(pending));
        key->subkeys.clear(); // so that its own destructor has nothing left to go down into
    }
}

// Case-insensitive lookup; null when there is no such subkey.
Key* Key::Subkey(NameView wanted) const {
    auto it = LowerBound(subkeys, wanted, SubkeyName);
    return it != subkeys.end() && CompareNames((*it)->name, wanted) == 0 ? it->get() : nullptr;
}

// An existing key keeps its spelling and time. A new one is inserted at its sorted place, and
// created reports which case happened.
Key& Key::AddSubkey(NameView wanted, std::uint64_t time, bool* created) {
    auto it = LowerBound(subkeys, wanted, SubkeyName);
    bool found = it != subkeys.end() && CompareNames((*it)->name, wanted) == 0;
    if (created)
        *created = !found;
    if (!found)
        it = subkeys.insert(it, std::make_unique<Key>(Name(wanted), time));
    return **it;
}

bool Key::RemoveSubkey(NameView wanted) {
    auto it = LowerBound(subkeys, wanted, SubkeyName);
    if (it == subkeys.end() || CompareNames((*it)->name, wanted) != 0)
        return false;
    subkeys.erase(it);
    return true;
}

const Value* Key::FindValue(NameView wanted) const {
    auto it = LowerBound(values, wanted, ValueName);
    return it != values.end() && CompareNames(it->name, wanted) == 0 ? &*it : nullptr;
}

// An existing value keeps the case of its stored name; only its type and data are replaced.
void Key::SetValue(NameView wanted, DWORD type, std::string data) {
    auto it = LowerBound(values, wanted, ValueName);
    if (it == values.end() || CompareNames(it->name, wanted) != 0)
        it = values.insert(it, Value{Name(wanted), 0, {}});
    it->type = type;
    it->data = std::move(data);
}

bool Key::RemoveValue(NameView wanted) {
    auto it = LowerBound(values, wanted, ValueName);
    if (it == values.end() || CompareNames(it->name, wanted) != 0)
        return false;
    values.erase(it);
    return true;
}

// A key is a link when one of its extra lines is exactly "#link".
bool Key::IsLink() const {
    return std::find(extraLines.begin(), extraLines.end(), "#link") != extraLines.end();
}

// The first "#class=" extra line that parses gives the class; with none, the result is empty, the
// same as an empty class.
std::u16string Key::ClassName() const {
    static constexpr std::string_view kPrefix = "#class=\"";
    for (const std::string& line : extraLines) {
        size_t pos = kPrefix.size();
        Name keyClass;
        if (line.rfind(kPrefix, 0) == 0 && ParseEscaped(line, pos, '"', keyClass))
            return keyClass;
    }
    return {};
}

HiveContent ParseHive(std::string_view text) {
    std::vector<std::string_view> lines;
    // Lines keep any '\r', which the blank checks treat as blank; text ending in '\n' gives no
    // empty last line.
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    HiveContent hive;
    Key* current = nullptr;
    // After a key line it cannot read, Wine takes no line as any key's until the next key line.
    bool stray = false;
    // Trailing blank stray lines are dropped, because the next key line brings its own blank line;
    // otherwise each write and read would add one.
    auto endStrayLines = [&] {
        while (current && !current->strayLines.empty() && IsBlank(current->strayLines.back()))
            current->strayLines.pop_back();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Wine knows a key line by its first character after blanks.
        size_t start = std::min(line.find_first_not_of(" \t\r\v\f"), line.size());
        bool keyLike = start < line.size() && line[start] == '[';
        std::optional<KeyLine> keyLine = keyLike ? ParseKeyLine(line.substr(start)) : std::nullopt;
        if (keyLine) {
            endStrayLines();
            stray = false;
            // The time applies to every key the path creates; without seconds it is the current
            // time. A later "#time=" line overrides it with full precision.
            std::uint64_t time =
                keyLine->seconds ? TicksFromUnixSeconds(*keyLine->seconds) : FileTimeNow();
            current = &hive.root;
            for (const Name& name : keyLine->names)
                current = &current->AddSubkey(name, time);
            current->modified = time;
        } else if (!current) {
            // Lines before the first key line are kept as the header, word for word.
            hive.header.emplace_back(line);
        } else if (stray || keyLike) {
            // From an unreadable key line up to the next readable one, every line is stray and
            // kept in order.
            stray = true;
            current->strayLines.emplace_back(line);
        } else if (auto time = line.rfind("#time=", 0) == 0
                                   ? ParseHexNumber(TrimEnd(line.substr(6)), 16)
                                   : std::nullopt) {
            // A "#time=" line that does not parse falls through and is kept as an extra line.
            current->modified = *time;
        } else if (!line.empty() && (line[0] == '"' || line[0] == '@')) {
            // raw keeps the lines as written, so an unreadable value goes back unchanged. joined
            // drops each final backslash and the next line's leading indentation: "hex:01,\"
            // followed by "  02" gives "hex:01,02".
            std::string raw(line);
            std::string joined(line);
            while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
                joined.pop_back();
                std::string_view next = lines[++i];
                raw += "\n" + std::string(next);
                joined += next.substr(std::min(next.find_first_not_of(" \t"), next.size()));
            }
            // A value cut off by the end of the file is dropped: Wine cannot read it either,
            // and its continuation mark, written back, would take the line after it.
            if (joined.ends_with('\\'))
                continue;
            // A second value of the same name replaces the first, so the last one wins.
            if (auto value = ParseValueLine(joined))
                current->SetValue(value->name, value->type, std::move(value->data));
            else
                current->extraLines.push_back(std::move(raw));
        } else if (!IsBlank(line)) {
            // Other nonblank lines, such as "#class=" or "#link", stay with the key; blank lines
            // are dropped.
            current->extraLines.emplace_back(line);
        }
    }
    endStrayLines();
    // Trailing blank header lines are dropped, since the first key line starts with a blank line
    // of its own.
    while (!hive.header.empty() && IsBlank(hive.header.back()))
        hive.header.pop_back();
    return hive;
}

std::string SerializeHive(const HiveContent& hive) {
    std::string out;
    for (const std::string& line : hive.header)
        out += line + "\n";
    // Depth first, in the order of the file, on a stack of our own: a file may nest keys
    // deeper than the call stack allows.
    struct Level {
        const Key* key;
        size_t nextSubkey;
    };
    std::vector<Level> levels{{&hive.root, 0}};
    std::vector<NameView> path;
    // The root has an empty path and is written only when it has values or extra lines.
    AppendKeyLines(hive.root, path, out);
    while (!levels.empty()) {
        Level& level = levels.back();
        // All subkeys are done, so this level and its name leave the stacks; the root has no name
        // on the path.
        if (level.nextSubkey == level.key->Subkeys().size()) {
            levels.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        const Key& subkey = *level.key->Subkeys()[level.nextSubkey++];
        path.push_back(subkey.KeyName());
        AppendKeyLines(subkey, path, out);
        // level is not used after this push, which may reallocate levels.
        levels.push_back({&subkey, 0});
    }
    return out;
}

// Units above 127 become hex: 0xE9 gives "\xe9", but "\x00e9" when a hex digit follows. Controls
// with a letter in kEscapes use it (7 'a', 13 'r', 27 'e'); others are octal, three digits when an
// octal digit follows: 1 before '5' gives "\0015". Backslashes and delimiters get a backslash.
std::string EscapeText(NameView text, std::string_view delimiters) {
    // Control characters with a C escape; the rest of them in octal.
    static constexpr char kEscapes[33] = ".......abtnvfr.............e....";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c > 127) {
            // Four digits when a hex digit follows, or a reader would take it in.
            bool hexFollows = next && next < 128 && HexDigit(static_cast<char>(next)) >= 0;
            out += Printf(hexFollows ? "\\x%04llx" : "\\x%llx", c);
        } else if (c < 32) {
            if (kEscapes[c] != '.')
                out += std::string("\\") + kEscapes[c];
            else
                out += Printf(next >= u'0' && next <= u'7' ? "\\%03llo" : "\\%llo", c);
        } else {
            if (c == u'\\' || delimiters.find(static_cast<char>(c)) != std::string_view::npos)
                out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Parts are joined by an escaped backslash, which ParseEscaped turns back into the single one
// ParseKeyLine splits on; brackets are escaped so that ']' does not end the path.
std::string FormatKeyPath(const std::vector<NameView>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += "\\\\";
        out += EscapeText(names[i], "[]");
    }
    return out;
}

// The default value, with an empty name, is written as "@=".
std::string FormatValue(const Value& value) {
    std::string out = value.name.empty() ? "@=" : "\"" + EscapeText(value.name, "\"") + "\"=";
    const std::string& data = value.data;
    // Strings only when they end with their NUL; anything else keeps its bytes as hex.
    if (IsStringType(value.type) && data.size() >= 2 && data.size() % 2 == 0 &&
        data[data.size() - 1] == 0 && data[data.size() - 2] == 0) {
        // Other string types name their type: REG_EXPAND_SZ gives "str(2):".
        if (value.type != REG_SZ)
            out += Printf("str(%llx):", value.type);
        Name units = UnitsFromBytes(data);
        units.pop_back();
        return out + "\"" + EscapeText(units, "\"") + "\"";
    }
    // Only exactly four bytes give "dword:"; other sizes go out as "hex(4):".
    if (value.type == REG_DWORD && data.size() == 4) {
        unsigned long long number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
        return out + Printf("dword:%08llx", number);
    }
    out += value.type == REG_BINARY ? std::string("hex:") : Printf("hex(%llx):", value.type);
    // Wine wraps after the comma that takes the line past 76 columns.
    size_t column = out.size();
    for (size_t i = 0; i < data.size(); ++i) {
        out += Printf("%02llx", static_cast<unsigned char>(data[i]));
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            if (++column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

// The extra line that ClassName reads back.
std::string FormatClassLine(NameView keyClass) {
    return "#class=\"" + EscapeText(keyClass, "\"") + "\"";
}

// The current time as a FILETIME tick count, in the form kept in Key::modified.
std::uint64_t FileTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Ticks(FileTimeFromUnix(now.tv_sec, now.tv_nsec));
}

} // namespace platform::registry
