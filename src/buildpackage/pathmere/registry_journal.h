// The registry values an install script created, kept outside the prefix (beside the
// user's desktop entries) so that the uninstaller can take exactly those away again:
// $XDG_STATE_HOME/pathmere/<prefix id>/<package name>.registry, one value a line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pathmere {

struct CreatedRegistryValue {
    std::wstring root;      // "HKLM", "HKCU", ...
    std::wstring key;       // the key's path below the root, levels joined by one backslash
    std::wstring valueName; // empty for the key's default value
    // How many of the key's last levels did not exist before the value was written.
    int createdLevels = 0;
    friend bool operator==(const CreatedRegistryValue&, const CreatedRegistryValue&) = default;
};

// The levels of a registry key's path, without the empty ones that doubled, leading or
// trailing backslashes make.
std::vector<std::wstring> RegistryKeyLevels(const std::wstring& path);
// The levels joined by one backslash each.
std::wstring JoinRegistryKeyLevels(const std::vector<std::wstring>& levels, std::size_t count);

// The journal's file for the package in the current prefix; nothing for an empty name.
std::optional<std::string> RegistryJournalPath(const std::wstring& packageName);

// The journal's lines: the tab-separated fields with tab, newline, carriage return and
// backslash escaped.
std::string FormatRegistryJournal(const std::vector<CreatedRegistryValue>& values);
// The well-formed lines of a journal's text; a line that is not one is skipped.
std::vector<CreatedRegistryValue> ParseRegistryJournal(const std::string& text);

// The journal's lines, none for a missing or unreadable file (or one too large to be one).
std::vector<CreatedRegistryValue> ReadRegistryJournal(const std::string& path);
// Adds `values` to what the file holds already (one line per value, the larger count of
// created levels kept) and replaces it at once through a temporary file. Nothing is written
// when there is nothing to add. False when the file could not be written (the reason in
// GetLastError).
bool MergeRegistryJournal(const std::string& path, const std::vector<CreatedRegistryValue>& values);

} // namespace pathmere
