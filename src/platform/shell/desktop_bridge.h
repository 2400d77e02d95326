// The prefix's shortcuts on the Linux desktop. A shell link that lands in the prefix's
// Start menu (all users' or the user's, below "Programs" or "程序") or on its desktop gets
// a desktop entry: Start-menu links under $XDG_DATA_HOME/applications/pathmere/<prefix id>/
// with their folders as a submenu (a .directory file per folder and a merged .menu file),
// desktop links in the user's XDG desktop folder. Deleting or replacing the link deletes
// or replaces its entry, and its icon when no other entry of the prefix shows it.
// PATHMERE_DESKTOP=0 turns all of it off.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Makes the layer's file calls (CopyFileW, DeleteFileW, RemoveDirectoryW) and saved shell
// links report to the bridge. Creating a shell link object does it; a program that only
// removes links calls it first. Calling it again does nothing.
void EnableDesktopBridge();

// The bridge's reactions, for the file observer and for tools that change the prefix's
// links by other means. Each takes the host path of the link or folder, does nothing for a
// path the bridge does not mirror, and never fails the caller.
void MirrorLinkPlaced(const std::string& linkHostPath);
void MirrorLinkRemoved(const std::string& linkHostPath);
void MirrorFolderRemoved(const std::string& folderHostPath);

// A short name for the prefix at the host path `root`, the same in every run, that sets
// its desktop entries and icons apart from those of other prefixes.
std::string PrefixId(const std::string& root);

// The host path of the desktop entry that mirrors the link at `linkHostPath` of the
// current prefix; nothing when the link lies where the bridge does not look.
std::optional<std::string> DesktopEntryPathFor(const std::string& linkHostPath);

// The value of an Exec key that starts `argv`, quoted and escaped by the Desktop Entry
// rules: a reserved character quotes its argument, '%' is doubled, and the string escapes
// apply on top.
std::string DesktopExecValue(const std::vector<std::string>& argv);

} // namespace platform
