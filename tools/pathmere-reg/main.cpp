// pathmere-reg: looks into and changes the registry of a prefix from the shell, with the
// command line and output of Windows' reg ("add" and "query"), through the registry calls
// the installer itself makes. The prefix is found as the installer finds it
// ($PATHMERE_PREFIX); without /reg:64 it sees what the 32-bit installer sees.
#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed to stdout for /?, -h or --help given alone. It is also printed to stderr after "ERROR:
// Invalid syntax." with exit code 2.
constexpr const char* kUsage =
    "usage: pathmere-reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] "
    "[/f] [/reg:32|/reg:64]\n"
    "       pathmere-reg query KEY [/v NAME | /ve] [/s] [/reg:32|/reg:64]\n"
    "KEY is ROOT\\SUBKEY, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC or their long names.\n"
    "The prefix is $PATHMERE_PREFIX, else $XDG_DATA_HOME/pathmere. /reg:32, the view of the\n"
    "32-bit installer, is the default.\n";

// Query prints this both when the key cannot be opened and when a value asked for with /v or /ve
// is absent, and exits with 1 in both cases.
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// One root with its two accepted spellings. ParseKey matches either one case-insensitively, and
// FullName always prints longName.
struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
};

const Root kRoots[] = {
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKU", L"HKEY_USERS", HKEY_USERS},
    {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

// The parsed command line. Each optional field stays unset until its option is seen, which is how
// ParseCommandLine refuses an option given twice.
struct Command {
    bool add = false;
    const Root* root = nullptr;
    std::wstring subKey;
    std::optional<std::wstring> valueName; // "" for /ve, the unnamed value
    // Set only by /t, and only to REG_SZ, REG_EXPAND_SZ or REG_DWORD. Add falls back to REG_SZ
    // when it is unset.
    std::optional<DWORD> type;
    std::optional<std::wstring> data;
    // Stays 0 when /t REG_DWORD comes without /d, so Add then writes 0.
    DWORD number = 0; // the data of a REG_DWORD
    bool force = false;
    bool recurse = false;
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY once a /reg: option is given, and 0 otherwise. It is ORed
    // into every access mask passed to the open and create calls.
    REGSAM view = 0;

    // Builds the name from the long root name, whatever spelling was typed. For example,
    // "hkcu\Software\" becomes HKEY_CURRENT_USER\Software, and a bare root gives just
    // HKEY_CURRENT_USER.
    std::wstring FullName() const {
        return root->longName + (subKey.empty() ? std::wstring() : L"\\" + subKey);
    }
};

// Owns one open key and closes it on destruction. It is moved rather than copied, which lets
// PrintTree keep opened subkeys in a vector.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle() {
        if (key)
            RegCloseKey(key);
    }
    // Leaves the source empty so that only one object closes the key.
    KeyHandle(KeyHandle&& other) noexcept : key(std::exchange(other.key, nullptr)) {}
    // Swapping hands the previously held key to other, which closes it when other is destroyed.
    KeyHandle& operator=(KeyHandle&& other) noexcept {
        std::swap(key, other.key);
        return *this;
    }

    // The address that RegOpenKeyExW or RegCreateKeyExW writes the new handle into.
    HKEY* Out() { return &key; }
    HKEY Get() const { return key; }

private:
    HKEY key = nullptr;
};

// One value as read back, kept in raw form. FormatData turns it into text according to its type.
struct ValueEntry {
    std::wstring name;
    DWORD type = REG_NONE;
    DWORD size = 0;          // the registry's byte count
    std::vector<BYTE> bytes; // WCHARs for string types, else the data
};

void Print(const std::wstring& text) {
    std::cout << platform::WideToUtf8(text);
}

// Maps a type code to its name by indexing the table, whose order follows the codes 0 through 11.
// Any other code prints as hex, e.g. 0x20 for 32. ParseCommandLine also uses these names to
// recognise the /t argument.
std::wstring TypeName(DWORD type) {
    static const wchar_t* const names[] = {L"REG_NONE",
                                           L"REG_SZ",
                                           L"REG_EXPAND_SZ",
                                           L"REG_BINARY",
                                           L"REG_DWORD",
                                           L"REG_DWORD_BIG_ENDIAN",
                                           L"REG_LINK",
                                           L"REG_MULTI_SZ",
                                           L"REG_RESOURCE_LIST",
                                           L"REG_FULL_RESOURCE_DESCRIPTOR",
                                           L"REG_RESOURCE_REQUIREMENTS_LIST",
                                           L"REG_QWORD"};
    if (type < std::size(names))
        return names[type];
    wchar_t number[16];
    std::swprintf(number, std::size(number), L"0x%x", type);
    return number;
}

// Accepts unsigned decimal, or hex with a 0x or 0X prefix. The length caps of 10 decimal or 8 hex
// digits keep the 64-bit accumulator from overflowing, and the final check rejects anything above
// 32 bits, e.g. 4294967296.
bool ParseNumber(const std::wstring& text, DWORD& number) {
    // A lone "0x" fails this size test, so it is read as decimal and rejected at the 'x'.
    bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    std::wstring digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8 : 10))
        return false;
    unsigned long long value = 0;
    for (wchar_t c : digits) {
        int digit = c >= L'0' && c <= L'9'          ? c - L'0'
                    : hex && c >= L'a' && c <= L'f' ? c - L'a' + 10
                    : hex && c >= L'A' && c <= L'F' ? c - L'A' + 10
                                                    : -1;
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    }
    // number is written even when the result is refused. The caller treats false as a syntax
    // error.
    number = static_cast<DWORD>(value);
    return value <= 0xFFFFFFFFull;
}

// Splits at the first backslash. Without one, the whole text is the root name and subKey stays
// empty.
bool ParseKey(const std::wstring& text, Command& command) {
    size_t slash = text.find(L'\\');
    std::wstring rootName = text.substr(0, slash);
    // The loop has no early exit because the root names are distinct, so at most one root matches.
    for (const Root& root : kRoots) {
        if (platform::EqualsNoCase(rootName, root.shortName) ||
            platform::EqualsNoCase(rootName, root.longName))
            command.root = &root;
    }
    if (slash != std::wstring::npos)
        command.subKey = text.substr(slash + 1);
    // Trailing backslashes are dropped so that "HKLM\Software\" opens and prints the same as
    // "HKLM\Software".
    while (!command.subKey.empty() && command.subKey.back() == L'\\')
        command.subKey.pop_back();
    return command.root != nullptr;
}

// args[0] is the verb and args[1] the key; the rest are options. Each option is allowed once, /t,
// /d and /f only with add, and /s only with query. Any breach returns nothing, which main reports
// as invalid syntax.
std::optional<Command> ParseCommandLine(const std::vector<std::wstring>& args) {
    Command command;
    if (args.size() < 2 || !ParseKey(args[1], command))
        return std::nullopt;
    command.add = platform::EqualsNoCase(args[0], L"add");
    if (!command.add && !platform::EqualsNoCase(args[0], L"query"))
        return std::nullopt;
    for (size_t i = 2; i < args.size(); ++i) {
        std::wstring option = args[i];
        // Options may start with '/' or '-'. Rewriting the first character to '/' lets every
        // comparison below use the slash form only.
        if (option.size() < 2 || (option[0] != L'/' && option[0] != L'-'))
            return std::nullopt;
        option[0] = L'/';
        auto is = [&](const wchar_t* name) { return platform::EqualsNoCase(option, name); };
        // Consumes the next argument as this option's value and advances i so the loop skips it.
        // At the end of args it yields nothing.
        auto argument = [&]() -> std::optional<std::wstring> {
            return i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
        };
        // /v and /ve share the one valueName slot, so giving both is refused as well.
        if ((is(L"/v") || is(L"/ve")) && !command.valueName) {
            command.valueName = is(L"/v") ? argument() : std::wstring();
            if (!command.valueName)
                return std::nullopt;
        } else if (is(L"/t") && command.add && !command.type) {
            std::optional<std::wstring> name = argument();
            // Only these three types can be written. Any other name, or a missing one, leaves type
            // unset and fails.
            for (DWORD type : {REG_SZ, REG_EXPAND_SZ, REG_DWORD}) {
                if (name && platform::EqualsNoCase(*name, TypeName(type)))
                    command.type = type;
            }
            if (!command.type)
                return std::nullopt;
        } else if (is(L"/d") && command.add && !command.data) {
            if (!(command.data = argument()))
                return std::nullopt;
        } else if (is(L"/f") && command.add && !command.force) {
            command.force = true;
        } else if (is(L"/s") && !command.add && !command.recurse) {
            command.recurse = true;
        } else if ((is(L"/reg:32") || is(L"/reg:64")) && !command.view) {
            command.view = is(L"/reg:64") ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
        } else {
            return std::nullopt;
        }
    }
    // DWORD data is checked here, so Add never receives an unparsable number. /d without /t stays
    // text and is stored as REG_SZ.
    if (command.type == REG_DWORD && command.data && !ParseNumber(*command.data, command.number))
        return std::nullopt;
    return command;
}

// Room for `size` registry bytes either way: as bytes, or as the WCHARs of a string.
std::vector<BYTE> DataBuffer(DWORD size) {
    // FormatData reads size / 2 characters spaced sizeof(wchar_t) bytes apart, so the buffer holds
    // one more character than that, plus size bytes. For example, size 10 gives room for 6
    // characters plus 10 bytes.
    return std::vector<BYTE>((size / 2 + 1) * sizeof(wchar_t) + size);
}

// Makes two queries: the first learns the type and byte size, and the second reads into a buffer
// sized from that. A missing value or any failed call yields nothing.
std::optional<ValueEntry> ReadValue(HKEY key, const std::wstring& name) {
    ValueEntry value;
    value.name = name;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &value.size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.bytes = DataBuffer(value.size);
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(),
                         &value.size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Reads all values of a key through one info query and then an enumeration by index. A value that
// fails to enumerate is skipped, and a failed info query gives an empty list.
std::vector<ValueEntry> ReadValues(HKEY key) {
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD largestData = 0;
    std::vector<ValueEntry> values;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longestName, &largestData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0; index < count; ++index) {
        // The name buffer is sized from the longest name plus its terminator. nameLength is reset
        // for each value because the call overwrites it with the length it read.
        std::vector<wchar_t> name(longestName + 1);
        auto nameLength = static_cast<DWORD>(name.size());
        ValueEntry value;
        value.bytes = DataBuffer(largestData);
        // The call replaces this with the value's own byte count, which FormatData relies on.
        value.size = largestData;
        if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &value.type,
                          value.bytes.data(), &value.size) == ERROR_SUCCESS) {
            value.name.assign(name.data(), nameLength);
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::wstring FormatData(const ValueEntry& value) {
    wchar_t number[24];
    // String types are rebuilt character by character from the buffer, value.size / 2 of them.
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
        std::wstring text;
        for (size_t i = 0; i < value.size / 2; ++i) {
            wchar_t c;
            std::memcpy(&c, value.bytes.data() + i * sizeof(wchar_t), sizeof c);
            text += c;
        }
        if (value.type != REG_MULTI_SZ)
            return text.substr(0, text.find(L'\0'));
        // The strings, up to the empty one that ends the list, joined as reg shows them.
        std::wstring joined;
        // Stops at an empty string or at the end of the data. For example, the strings "a", "b"
        // and "" print as a\0b, with the two characters backslash and zero between the strings.
        for (size_t start = 0; start < text.size() && text[start];) {
            // A last string without a terminator runs to the end of the text.
            size_t end = std::min(text.find(L'\0', start), text.size());
            joined += (start ? L"\\0" : L"") + text.substr(start, end - start);
            start = end + 1;
        }
        return joined;
    }
    // Numbers print as lowercase hex only at their exact sizes. A REG_DWORD of any other length
    // falls through to the byte dump.
    if ((value.type == REG_DWORD && value.size == 4) ||
        (value.type == REG_QWORD && value.size == 8)) {
        // Starting from zero keeps the upper bytes clear when only four are copied.
        unsigned long long data = 0;
        std::memcpy(&data, value.bytes.data(), value.size);
        std::swprintf(number, std::size(number), L"0x%llx", data);
        return number;
    }
    // Every other type, and any odd-sized number, prints as uppercase hex pairs with no separator,
    // e.g. bytes 1 and 171 as 01AB.
    std::wstring hex;
    for (DWORD i = 0; i < value.size; ++i) {
        std::swprintf(number, std::size(number), L"%02X", value.bytes[i]);
        hex += number;
    }
    return hex;
}

// One value line: four-space gaps between name, type and data, with the unnamed value shown as
// (Default).
void PrintValue(const ValueEntry& value) {
    Print(L"    " + (value.name.empty() ? std::wstring(L"(Default)") : value.name) + L"    " +
          TypeName(value.type) + L"    " + FormatData(value) + L"\n");
}

// One key of a /s listing: a key with values (or matching the asked value) prints its
// name, its value lines and a blank line. The number of values printed.
int PrintListedKey(HKEY key, const std::wstring& fullName, const Command& command, bool start) {
    // With /v only the asked value is read, so a key that lacks it contributes nothing.
    std::vector<ValueEntry> values;
    if (!command.valueName)
        values = ReadValues(key);
    else if (auto value = ReadValue(key, *command.valueName))
        values.push_back(std::move(*value));
    // The starting key is printed only when it has something to show. Below it, without /v, every
    // key prints its name even when it has no values.
    if (!values.empty() || (!start && !command.valueName)) {
        Print(fullName + L"\n");
        for (const ValueEntry& value : values)
            PrintValue(value);
        Print(L"\n");
    }
    return static_cast<int>(values.size());
}

// A key's subkey names in reverse order, so that taking from the back lists them in order.
std::vector<std::wstring> SubkeysLastFirst(HKEY key) {
    std::vector<std::wstring> names = platform::SubkeyNames(key);
    std::reverse(names.begin(), names.end());
    return names;
}

// The /s listing of a key and everything below it, depth first. An explicit stack, not
// recursion: a hive may nest keys deeper than any thread's stack.
int PrintTree(HKEY key, const std::wstring& fullName, const Command& command) {
    // One level of the walk: the key whose subkeys are being listed, and the names still to visit.
    struct Level {
        KeyHandle key; // empty for the starting key, which the caller holds
        std::wstring fullName;
        std::vector<std::wstring> subkeys; // still to list, last first
    };
    // The starting key is printed first, so the listing puts each parent before its children at
    // every depth.
    int matches = PrintListedKey(key, fullName, command, true);
    std::vector<Level> levels;
    // The bottom level holds no handle, and the parent lookup below falls back to key for it.
    levels.push_back({KeyHandle(), fullName, SubkeysLastFirst(key)});
    while (!levels.empty()) {
        // The reference is used only before the push_back at the end of the loop, which may move
        // the levels.
        Level& level = levels.back();
        if (level.subkeys.empty()) {
            levels.pop_back();
            continue;
        }
        // Taking names from the back of the reversed list visits subkeys in SubkeyNames order.
        const std::wstring subkeyName = std::move(level.subkeys.back());
        level.subkeys.pop_back();
        KeyHandle subkey;
        const HKEY parent = level.key.Get() ? level.key.Get() : key;
        // A subkey that cannot be opened is skipped together with everything below it.
        if (RegOpenKeyExW(parent, subkeyName.c_str(), 0, KEY_READ | command.view, subkey.Out()) !=
            ERROR_SUCCESS)
            continue;
        std::wstring name = level.fullName + L"\\" + subkeyName;
        matches += PrintListedKey(subkey.Get(), name, command, false);
        std::vector<std::wstring> below = SubkeysLastFirst(subkey.Get());
        // Pushing the subkey makes it the next level, so its children are listed before its
        // remaining siblings.
        levels.push_back({std::move(subkey), std::move(name), std::move(below)});
    }
    return matches;
}

// Returns the exit code. It is 1 when the key cannot be opened, when a /v value is missing without
// /s, or when /s with /v finds no match, and 0 otherwise.
int Query(const Command& command) {
    KeyHandle key;
    if (RegOpenKeyExW(command.root->key, command.subKey.c_str(), 0, KEY_READ | command.view,
                      key.Out()) != ERROR_SUCCESS) {
        std::cerr << kNotFound;
        return 1;
    }
    if (command.recurse) {
        Print(L"\n");
        int matches = PrintTree(key.Get(), command.FullName(), command);
        // Without /v, the /s listing has no match count and always succeeds.
        if (!command.valueName)
            return 0;
        std::cout << "End of search: " << matches << " match(es) found.\n";
        return matches ? 0 : 1;
    }
    std::vector<ValueEntry> values;
    if (!command.valueName) {
        values = ReadValues(key.Get());
    } else if (auto value = ReadValue(key.Get(), *command.valueName)) {
        values.push_back(std::move(*value));
    } else {
        std::cerr << kNotFound;
        return 1;
    }
    Print(L"\n");
    // A key with no values prints no header, only the blank line.
    if (!values.empty()) {
        Print(command.FullName() + L"\n");
        for (const ValueEntry& value : values)
            PrintValue(value);
        Print(L"\n");
    }
    // Without /v, the plain listing ends with the full name of each direct subkey, one per line,
    // without descending into them.
    if (!command.valueName) {
        for (const std::wstring& name : platform::SubkeyNames(key.Get()))
            Print(command.FullName() + L"\\" + name + L"\n");
    }
    return 0;
}

// Only y or yes, in any case, counts as consent. An empty line or the end of input declines.
bool ConfirmOverwrite(const std::wstring& name) {
    Print(L"Value " + (name.empty() ? std::wstring(L"(Default)") : name) +
          L" exists, overwrite(Yes/No)? ");
    std::cout.flush();
    std::string answer;
    std::getline(std::cin, answer);
    return platform::EqualsNoCase(platform::Utf8ToWide(answer), L"y") ||
           platform::EqualsNoCase(platform::Utf8ToWide(answer), L"yes");
}

// Maps a registry status to an error line on stderr and exit code 1. Unknown codes print their
// number.
int Fail(LSTATUS status) {
    if (status == ERROR_ACCESS_DENIED)
        std::cerr << "ERROR: Access is denied.\n";
    else if (status == ERROR_SHARING_VIOLATION)
        std::cerr << "ERROR: Wine is running on this prefix and would write its own registry "
                     "over this change; end it (wineserver -k) and try again.\n";
    else
        std::cerr << "ERROR: the registry call failed with error " << status << ".\n";
    return 1;
}

// Opens the key in the chosen view with read and write access, creating it if absent. With none of
// /v, /ve or /d, only the key is made.
int Add(const Command& command) {
    KeyHandle key;
    LSTATUS status = RegCreateKeyExW(command.root->key, command.subKey.c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | command.view,
                                     nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS)
        return Fail(status);
    if (command.valueName || command.data) {
        // /d alone writes the unnamed value, the same as /ve.
        std::wstring name = command.valueName.value_or(L"");
        // Without /f, overwriting an existing value needs the user's yes. The existence query
        // fails on a missing value, so a new value is written without asking.
        if (!command.force &&
            RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS &&
            !ConfirmOverwrite(name)) {
            std::cout << "The operation was canceled.\n";
            return 1;
        }
        // Untyped data is stored as REG_SZ. Missing data becomes the empty string, or 0 for
        // REG_DWORD through number.
        DWORD type = command.type.value_or(REG_SZ);
        std::wstring text = command.data.value_or(L"");
        if (type == REG_DWORD) {
            status = RegSetValueExW(key.Get(), name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(&command.number), sizeof(DWORD));
        } else {
            // The size passed is reckoned from the text's UTF-16LE form rather than from the
            // wchar_t string, with 2 added.
            auto size = static_cast<DWORD>(platform::WideToUtf16Le(text).size() + 2);
            status = RegSetValueExW(key.Get(), name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(text.c_str()), size);
        }
        if (status != ERROR_SUCCESS)
            return Fail(status);
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

} // namespace

// Arguments are converted from UTF-8 before parsing. The exit code is 0 for help or success, 2 for
// bad syntax, and 1 for any failure in Add or Query.
int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(platform::Utf8ToWide(argv[i]));
    // Help is given only when the flag is the sole argument; anywhere else it is a syntax error.
    if (args.size() == 1 && (args[0] == L"/?" || args[0] == L"-h" || args[0] == L"--help")) {
        std::cout << kUsage;
        return 0;
    }
    std::optional<Command> command = ParseCommandLine(args);
    if (!command) {
        std::cerr << "ERROR: Invalid syntax.\n" << kUsage;
        return 2;
    }
    return command->add ? Add(*command) : Query(*command);
}
