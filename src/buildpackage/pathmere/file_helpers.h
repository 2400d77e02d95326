// Stateless path, file and module helpers shared by the installer's parts. Paths are
// Windows paths; the backslash is the only separator they recognise.
#pragma once

#include <string>

namespace pathmere {

// The running executable's full path (at most 255 characters).
void GetModuleFilePath(std::wstring& path);
// The running executable's folder, ending with a backslash.
void GetModuleDirectory(std::wstring& directory);

// True for an existing file or folder.
bool FileExists(const std::wstring& path);
// True only when the path names an existing folder.
bool DirectoryExists(const std::wstring& path);
// Creates every missing folder along the path; always true. Whether the folder
// exists afterwards is for the caller to check.
bool CreateDirectoryTree(const std::wstring& path);
// Writes the raw bytes of one of the executable's resources to a file (an existing file
// is replaced). The bytes go to a temporary name first and take the file's name only
// once all of them are written, so the file is never seen incomplete. False when it
// could not be written in full.
bool WriteResourceToFile(const std::wstring& file, const std::wstring& type, unsigned short id);
// Whether the file's bytes are exactly those of the resource.
bool FileHoldsResource(const std::wstring& file, const std::wstring& type, unsigned short id);
// A name from the package as one component of a path or registry key: separators, ':'
// and control characters become '_', and a name of only dots and spaces, which would
// name the folder itself or its parent, becomes empty.
std::wstring AsPathComponent(const std::wstring& name);
// How many folder levels `path` lies below the level directly under `root`. Only the
// root's length is used: the two are not compared.
int GetPathDepth(const std::wstring& path, const std::wstring& root);

} // namespace pathmere
