// One registry hive in memory, and Wine's text format of hive files ("WINE REGISTRY
// Version 2"): reading keeps every line it does not understand, and writing produces the
// lines Wine itself would write, so that a hive Wine wrote comes back unchanged apart
// from what was changed in it.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// Names are kept as the registry keeps them: UTF-16 units.
using Name = std::u16string;
using NameView = std::u16string_view;

Name NameFromWide(std::wstring_view text);
std::wstring WideFromName(NameView name); // unpaired surrogates are kept as they are

// UTF-16LE bytes and the units they hold (an odd last byte is left out).
std::string BytesFromUnits(NameView units);
Name UnitsFromBytes(std::string_view bytes);

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ: the types whose data is UTF-16 text.
bool IsStringType(DWORD type);

// The order in which Wine keeps keys and values: unit by unit without regard to case, a
// name before its longer extensions. Zero means the same name.
int CompareNames(NameView a, NameView b);

struct Value {
    Name name; // empty: the key's unnamed (default) value
    DWORD type = 0;
    std::string data; // as Windows keeps it: UTF-16LE for strings, NUL included
};

class Key {
public:
    Key(Name keyName, std::uint64_t time) : modified(time), name(std::move(keyName)) {}
    // Frees the subkeys level by level: a file may nest keys deeper than the stack allows.
    ~Key();
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;

    const Name& KeyName() const { return name; }

    std::uint64_t modified; // FILETIME ticks
    // Lines of the key that are not values, kept as read: "#class=...", "#link", and
    // whatever else a newer Wine may write.
    std::vector<std::string> extraLines;
    // Lines after the key's own that Wine reads as nobody's: a key line it cannot read and
    // what follows it up to the next key line. Written back as read, in the same place.
    std::vector<std::string> strayLines;

    const std::vector<std::unique_ptr<Key>>& Subkeys() const { return subkeys; }
    Key* Subkey(NameView name) const;
    // The subkey of that name, added at its place when missing.
    Key& AddSubkey(NameView name, std::uint64_t time, bool* created = nullptr);
    bool RemoveSubkey(NameView name);

    const std::vector<Value>& Values() const { return values; }
    const Value* FindValue(NameView name) const;
    // Replaces the data of a value of that name (whose spelling stays) or adds the value.
    void SetValue(NameView name, DWORD type, std::string data);
    bool RemoveValue(NameView name);

    bool IsLink() const;
    std::u16string ClassName() const;

private:
    Name name;
    std::vector<std::unique_ptr<Key>> subkeys; // in CompareNames order
    std::vector<Value> values;                 // in CompareNames order
};

struct HiveContent {
    std::vector<std::string> header; // the lines before the first key, kept as read
    Key root{Name(), 0};
};

HiveContent ParseHive(std::string_view text);
std::string SerializeHive(const HiveContent& hive);

// Pieces of the format, each as Wine writes it (without the line's newline). EscapeText
// puts a backslash before the backslash and before each of `delimiters`.
std::string EscapeText(NameView text, std::string_view delimiters);
std::string FormatKeyPath(const std::vector<NameView>& names);
std::string FormatValue(const Value& value);
// The "#class=" line of a key created with a class.
std::string FormatClassLine(NameView keyClass);

std::uint64_t FileTimeNow();

} // namespace platform::registry
