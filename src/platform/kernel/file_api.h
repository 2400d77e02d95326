// Win32 file and folder calls over the prefix's mapped paths.
//
// Sharing modes: Linux has no mandatory share modes, so a handle opened without any
// FILE_SHARE_* flag holds an exclusive advisory lock (flock) on the file and every
// other handle a shared one. Two handles of this layer, in one process or two, then
// conflict as Windows would make them conflict when one of them denies sharing.
#pragma once

#include "platform/host/dead_temporaries.h"
#include "platform/win_types.h"

#include <string>
#include <string_view>

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };
// A time of 0 (or -1) and attributes of 0 leave that value as it is.
struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
};
// Only FileBasicInfo: access and write times, and the read-only attribute of a file.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size);

DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileW(LPCWSTR fileName);
// Removes an empty folder.
BOOL RemoveDirectoryW(LPCWSTR pathName);
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength);

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);

namespace platform {

// A change that a file call of this layer made, for a watcher above the kernel (the
// shell's desktop bridge) that mirrors some files elsewhere.
enum class FileEvent {
    Placed,        // a file was copied or saved to the path (perhaps over another)
    Removed,       // the file at the path was deleted
    FolderRemoved, // the folder at the path was removed
};
using FileEventObserver = void (*)(FileEvent event, const std::string& hostPath);
// Installs the observer that hears of every successful change (null: none). It is called
// on the thread that made the change, after it, and must not call back into these calls.
void SetFileEventObserver(FileEventObserver observer);
// Tells the observer of a change made by other code of this layer.
void NotifyFileEvent(FileEvent event, const std::string& hostPath);

// The host file descriptor behind a file handle, or -1. For code of this layer that
// hands a Windows file to a host API.
int HostDescriptor(HANDLE file);

// FILETIME <-> host time.
FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds);
void UnixFromFileTime(const FILETIME& time, std::int64_t& seconds, long& nanoseconds);

// The attributes GetFileAttributesW reports for a host file of this st_mode and name,
// shared with the directory search so that both agree.
DWORD AttributesFromHost(std::uint32_t mode, std::string_view name);

// Writes a host file's new contents beside it and renames them over it (a link at the
// path is followed), so a reader sees the old file or the new one and never a
// half-written one. A read-only file fails with ERROR_ACCESS_DENIED.
BOOL ReplaceHostFile(const std::string& path, const std::string& bytes);
// The same for a Windows path.
BOOL ReplaceFileContent(const std::wstring& fileName, const std::string& bytes);

// The Windows error for a failed host call on `host` that set errno to `error`: Windows
// tells a missing file (its folder exists) from a missing folder on the way.
DWORD ErrorForPath(int error, const std::string& host);

// RemoveTemporariesOfDeadProcesses (dead_temporaries.h) for a Windows folder and name prefix.
void RemoveTemporariesOfDeadProcesses(const std::wstring& folder, std::wstring_view prefix);

// True when `path` lies inside `folder` (both Windows paths, mapped to the host) and no
// level of it below the folder that exists is a symbolic link, so that what is made at
// `path` cannot end up anywhere else. Levels that do not exist yet count as sound: they
// are made as plain folders. The folder itself may be reached through links.
bool PathStaysInFolder(const std::wstring& folder, const std::wstring& path);

// Gives a file the permission bits of a host mode (mode & 0777; set-id and sticky bits
// are dropped), for files that bring their Unix mode along. A link at the path is not
// followed: it fails with ERROR_ACCESS_DENIED.
BOOL SetUnixPermissions(LPCWSTR fileName, std::uint32_t mode);
// The same for an open file, which needs no path and so no mapping.
BOOL SetUnixPermissions(HANDLE file, std::uint32_t mode);

} // namespace platform
