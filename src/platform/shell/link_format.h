// The Shell Link binary format of .lnk files, written for links to local Windows paths.
//
// A link names its target three times over, because each reader trusts a different
// part: the item ID list (the shell's own path: My Computer, the drive, one file-entry
// item per component), the LinkInfo (the volume and the local path, used to find a
// target after a move) and the relative path. Everything here is pure: the caller
// gathers the facts about the target and the volume.
#pragma once

#include "platform/win_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One component of the target's path, with what the shell's file-entry item records
// about it. A component that does not exist yet is described by its name alone.
struct LinkPathItem {
    std::wstring name;
    DWORD attributes = 0; // FILE_ATTRIBUTE_DIRECTORY marks a folder
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    DWORD size = 0; // the low 32 bits; the format keeps no more
};

// The volume under the target's drive, as GetDriveTypeW and the volume's serial number
// describe it.
struct LinkVolume {
    UINT driveType = 0;
    DWORD serialNumber = 0;
    std::wstring label;
};

struct ShellLinkData {
    wchar_t drive = 0;                // the target's drive letter; 0 for a link without target
    std::vector<LinkPathItem> items;  // the target's components below the drive's root
    std::optional<LinkVolume> volume; // a LinkInfo is written only for a known volume
    std::wstring description;
    std::wstring relativePath;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring iconLocation;
    int iconIndex = 0;
};

// The target's full path as the link records it ("C:\G\game.exe"); empty without one.
std::wstring LinkTargetPath(const ShellLinkData& link);

// The bytes of the .lnk file; nothing when a part does not fit the format's 16-bit
// sizes and counts: an item ID list past 65535 bytes (a target of very many or very long
// components), or a string past 65535 UTF-16 units.
std::optional<std::string> WriteShellLink(const ShellLinkData& link);

// What a .lnk file says, as a reader needs it to start the target.
struct LinkFields {
    // The target's full Windows path: the LinkInfo's local path, else the item ID list's
    // drive and components; empty when the link names neither.
    std::wstring target;
    std::wstring relativePath;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring iconLocation;
    int iconIndex = 0;
    std::wstring description;
};

// Reads the bytes of a .lnk file, which may come from anywhere: nothing unless the header
// is a shell link's and every part the flags announce lies inside the bytes.
std::optional<LinkFields> ReadShellLink(std::string_view bytes);

// The target of a link read from `linkFile` (a full Windows path): the recorded full path,
// else its relative path taken from the link's folder; empty without either.
std::wstring ResolvedLinkTarget(const LinkFields& link, std::wstring_view linkFile);

// The target as seen from the folder of the link file (".\game.exe", "..\G\game.exe"),
// as the relative path of a link keeps it; empty when they lie on different drives.
// Both are full Windows paths.
std::wstring RelativeLinkPath(std::wstring_view linkFile, std::wstring_view target);

} // namespace platform
