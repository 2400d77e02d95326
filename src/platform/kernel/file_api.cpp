/*
 * Implements the Win32 file and folder calls over host paths. Each path call maps its Windows name
 * through MapPath, acts with POSIX calls and turns errno into a Windows last error, with
 * ErrorForPath telling a missing file from a missing folder. CreateFileW wraps the opened
 * descriptor in a FileObject in the handle table. The handle calls look that object up and check
 * the access it was opened with. Share modes become flock locks, taken after the open and before
 * any truncation. Folder changes are bracketed by FolderChange, and successful deletes, folder
 * removals and copies are reported to the observer set by SetFileEventObserver.
 */
#include "platform/kernel/file_api.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/host/unique_fd.h"
#include "platform/kernel/handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Atomic because the observer may be installed while other threads make changes; null means none.
std::atomic<FileEventObserver> fileEventObserver{nullptr};

constexpr std::int64_t kEpochOffsetSeconds = 11644473600; // 1601-01-01 to 1970-01-01
// FILETIME counts 100-nanosecond ticks, so a second is ten million ticks.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// The object behind a file handle: it holds the host descriptor and the access mask given to
// CreateFileW, which the handle calls check through Allows.
class FileObject final : public KernelObject {
public:
    FileObject(UniqueFd fd, DWORD access) : fd(std::move(fd)), access(access) {}

    int Fd() const { return fd.Get(); }
    // True when any wanted bit is in the mask given at open: a handle opened with only
    // GENERIC_WRITE fails ReadFile with ERROR_ACCESS_DENIED.
    bool Allows(DWORD wanted) const { return (access & wanted) != 0; }

private:
    UniqueFd fd;
    DWORD access;
};

// Null, with ERROR_INVALID_HANDLE already set, when the handle does not resolve to a FileObject,
// so callers can simply return FALSE.
std::shared_ptr<FileObject> LookupFile(HANDLE file) {
    auto object = LookupHandleAs<FileObject>(file);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

struct MappedPath {
    std::string host;        // without trailing separators
    bool folderOnly = false; // the Windows path ended with a separator
};

// A null name fails with ERROR_INVALID_PARAMETER; when WindowsToHostPath gives nothing, nullopt is
// returned and no error is set here.
std::optional<MappedPath> MapPath(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::wstring text(name);
    std::optional<std::string> host = WindowsToHostPath(text);
    if (!host)
        return std::nullopt;
    // A lone "/" is kept, so the root stays the root while "/tmp/x/" becomes "/tmp/x".
    while (host->size() > 1 && host->back() == '/')
        host->pop_back();
    // Tested on the Windows text, because the host path has just lost its trailing separators:
    // "C:\dir\" gives true.
    bool folderOnly = !text.empty() && (text.back() == L'\\' || text.back() == L'/');
    return MappedPath{std::move(*host), folderOnly};
}

// "/a/b" gives "/a". "/a" gives "/" because its slash is at 0, and a name with no slash also gives
// "/".
std::string ParentOf(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : host.substr(0, slash);
}

// A view into `host`, which must outlive it; "/a/b.txt" gives "b.txt".
std::string_view BaseName(const std::string& host) {
    std::size_t slash = host.find_last_of('/');
    return slash == std::string::npos ? std::string_view(host)
                                      : std::string_view(host).substr(slash + 1);
}

// Must run before anything else touches errno, since the error is derived from it.
BOOL FailForPath(const std::string& host) {
    return FailWith(ErrorForPath(errno, host));
}

// A name given with a trailing separator only exists as a folder.
BOOL StatPath(const MappedPath& path, struct stat& info, bool followLinks = true) {
    // The delete calls pass false so that a link is judged by itself and not by its target.
    int result = followLinks ? stat(path.host.c_str(), &info) : lstat(path.host.c_str(), &info);
    if (result != 0)
        return FailForPath(path.host);
    // "C:\file.txt\" naming a regular file fails here with ERROR_INVALID_NAME.
    if (path.folderOnly && !S_ISDIR(info.st_mode))
        return FailWith(ERROR_INVALID_NAME);
    return TRUE;
}

// For file calls given a path with a trailing separator: at best that is a folder,
// which they refuse.
BOOL FailFolderPath(const MappedPath& path) {
    struct stat info;
    // The last error is ERROR_ACCESS_DENIED only when something exists there; otherwise StatPath's
    // error stands, such as not found or ERROR_INVALID_NAME.
    if (StatPath(path, info))
        SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Windows refuses to write a read-only file even to administrators, so the owner's
// write bit is checked here rather than left to the host, which lets root write.
bool IsReadOnly(const struct stat& info) {
    // Folders are never read-only here, matching ModeForAttributes, which leaves their bits alone.
    return !S_ISDIR(info.st_mode) && !(info.st_mode & S_IWUSR);
}

// The mode a file takes for `attributes`: only the read-only attribute has a host
// counterpart. A read-only folder still takes new files on Windows, so folders keep
// their bits.
mode_t ModeForAttributes(const struct stat& info, DWORD attributes) {
    // Permission, set-id and sticky bits are kept. A file of 0644 given READONLY becomes 0444, and
    // 0444 without it becomes 0644: only the owner regains write.
    mode_t mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode))
        return mode;
    return attributes & FILE_ATTRIBUTE_READONLY ? mode & ~0222 : mode | S_IWUSR;
}

// A FILE_BASIC_INFO time: 0 leaves it, and so does -1, which asks Windows to stop
// updating it, something the host cannot do.
timespec BasicInfoTime(const LARGE_INTEGER& time) {
    if (time.QuadPart == 0 || time.QuadPart == -1)
        return {0, UTIME_OMIT};
    // The two halves are put back together as a FILETIME, so that UnixFromFileTime does the single
    // epoch conversion.
    FILETIME fileTime{time.u.LowPart, static_cast<DWORD>(time.u.HighPart)};
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    UnixFromFileTime(fileTime, seconds, nanoseconds);
    return {static_cast<time_t>(seconds), nanoseconds};
}

// Repeats a read or write step until `size` bytes have moved or the file ends, going
// on after interruptions. False, with errno set, when a step fails.
template <class Step> bool MoveAll(std::size_t size, std::size_t& moved, Step step) {
    moved = 0;
    while (moved < size) {
        ssize_t count = step(moved, size - moved);
        if (count < 0 && errno == EINTR)
            continue;
        // On failure `moved` still counts what moved before the failing step, and TransferFile
        // reports that count.
        if (count < 0)
            return false;
        // A zero count is end of file, not an error, so a short file gives success with fewer
        // bytes moved.
        if (count == 0)
            break;
        moved += static_cast<std::size_t>(count);
    }
    return true;
}

// Shared body of ReadFile and WriteFile. It zeroes the count first, so every early failure reports
// 0, then checks the handle, the arguments and the access, and moves the whole request with
// MoveAll.
template <class Step>
BOOL TransferFile(HANDLE file, DWORD access, bool hasBuffer, DWORD size, LPDWORD done,
                  LPOVERLAPPED overlapped, Step step) {
    if (done)
        *done = 0;
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    // A null buffer is accepted only with a size of 0, which succeeds with nothing moved.
    if (overlapped || (!hasBuffer && size > 0))
        return FailWith(ERROR_INVALID_PARAMETER); // no overlapped handles are ever opened
    if (!object->Allows(access))
        return FailWith(ERROR_ACCESS_DENIED);
    std::size_t moved = 0;
    bool ok = MoveAll(size, moved, [&](std::size_t offset, std::size_t count) {
        return step(object->Fd(), offset, count);
    });
    if (done)
        *done = static_cast<DWORD>(moved);
    // errno still holds the failed step's error, since nothing between the step and here changes
    // it.
    return ok ? TRUE : FailWithErrno();
}

// Seeks from the start, the current position or the end, which is taken from fstat. Targets below
// zero fail with ERROR_NEGATIVE_SEEK and those above `limit` with ERROR_INVALID_PARAMETER.
BOOL MoveFilePointer(HANDLE file, LONGLONG distance, DWORD method, LONGLONG limit,
                     LONGLONG& position) {
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    off_t base = 0;
    if (method == FILE_CURRENT) {
        base = lseek(object->Fd(), 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat info;
        base = fstat(object->Fd(), &info) == 0 ? info.st_size : -1;
    } else if (method != FILE_BEGIN) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (base < 0)
        return FailWithErrno();
    off_t target;
    // A sum that would overflow, such as FILE_END plus the largest distance, fails rather than
    // wraps.
    if (__builtin_add_overflow(base, distance, &target))
        return FailWith(ERROR_INVALID_PARAMETER);
    if (target < 0)
        return FailWith(ERROR_NEGATIVE_SEEK);
    // SetFilePointer without a high part passes 0xFFFFFFFF here, so it is never moved to a
    // position that its 32-bit result could not report.
    if (target > limit)
        return FailWith(ERROR_INVALID_PARAMETER);
    // The descriptor moves only after every check has passed, so a failed call leaves the position
    // where it was.
    if (lseek(object->Fd(), target, SEEK_SET) < 0)
        return FailWithErrno();
    position = target;
    return TRUE;
}

BOOL HostFileSize(HANDLE file, LONGLONG& size) {
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    struct stat info;
    if (fstat(object->Fd(), &info) != 0)
        return FailWithErrno();
    size = info.st_size;
    return TRUE;
}

// Null, zero and all-ones FILETIMEs all leave a time as it is on Windows.
timespec HostTime(const FILETIME* time) {
    if (!time || (time->dwLowDateTime == 0 && time->dwHighDateTime == 0) ||
        (time->dwLowDateTime == 0xFFFFFFFF && time->dwHighDateTime == 0xFFFFFFFF))
        return {0, UTIME_OMIT};
    std::int64_t seconds;
    long nanoseconds;
    UnixFromFileTime(*time, seconds, nanoseconds);
    return {static_cast<time_t>(seconds), nanoseconds};
}

// mayCreate makes a missing file; mustCreate makes an existing file an error; truncate empties an
// existing file.
struct Disposition {
    bool mayCreate;
    bool mustCreate;
    bool truncate;
};

// An unknown value gives nullopt, which CreateFileW turns into ERROR_INVALID_PARAMETER before it
// touches the path.
std::optional<Disposition> DispositionOf(DWORD creationDisposition) {
    switch (creationDisposition) {
    case CREATE_NEW:
        return Disposition{true, true, false};
    case CREATE_ALWAYS:
        return Disposition{true, false, true};
    case OPEN_EXISTING:
        return Disposition{false, false, false};
    case OPEN_ALWAYS:
        return Disposition{true, false, false};
    case TRUNCATE_EXISTING:
        return Disposition{false, false, true};
    default:
        return std::nullopt;
    }
}

// Only GENERIC_READ and GENERIC_WRITE count; any other mask, 0 included, opens read-only.
// O_CLOEXEC keeps the descriptor out of programs this process starts.
int OpenFlags(DWORD access) {
    bool read = access & GENERIC_READ;
    bool write = access & GENERIC_WRITE;
    int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    return mode | O_CLOEXEC | O_NOCTTY;
}

// Opens, creating when the disposition allows, but never truncates: that waits until
// the sharing lock is held. `created` tells whether this call made the file.
UniqueFd OpenForDisposition(const std::string& host, int flags, const Disposition& how,
                            bool& created) {
    created = false;
    // A file removed between the two opens is simply tried again; a dangling link keeps
    // failing both, so the attempts are bounded.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (how.mayCreate) {
            // O_EXCL makes the create atomic, so `created` is true only when this call made the
            // file; 0666 is further narrowed by the umask.
            int fd = open(host.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                created = true;
                return UniqueFd(fd);
            }
            // With CREATE_NEW, EEXIST ends here with errno left as EEXIST, which CreateFileW
            // reports as ERROR_FILE_EXISTS.
            if (errno != EEXIST || how.mustCreate)
                return UniqueFd();
        }
        int fd = open(host.c_str(), flags);
        // ENOENT while creation is allowed means the file vanished after the exclusive create saw
        // it, so the loop creates again. Any other result, failure included, goes back with errno
        // set.
        if (fd >= 0 || errno != ENOENT || !how.mayCreate)
            return UniqueFd(fd);
    }
    return UniqueFd();
}

// Takes the advisory lock that stands for a share mode; see file_api.h. File systems
// without locks cannot enforce sharing and are let through.
bool LockForSharing(int fd, DWORD shareMode) {
    // No share flag means deny everything and takes an exclusive lock; any flag takes a shared
    // one, so two sharing handles coexist. LOCK_NB makes a conflict fail at once rather than wait.
    int operation = (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // Only EWOULDBLOCK counts as a conflict; any other flock error lets the open go ahead.
    return flock(fd, operation) == 0 || errno != EWOULDBLOCK;
}

// A temporary file that is removed unless it is kept.
class TempFile {
public:
    explicit TempFile(std::string path) : path(std::move(path)) {}
    // This runs on every early return of CopyFileW. Keep comes only after the rename, when this
    // name no longer holds the copy.
    ~TempFile() {
        if (!kept)
            unlink(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path; }
    void Keep() { kept = true; }

private:
    std::string path;
    bool kept = false;
};

// Copies in 64 KiB blocks until MoveAll returns a short block, which only end of file gives. A
// file of exactly 128 KiB takes a third, empty read. False with errno set when a read or write
// fails.
bool CopyContent(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        std::size_t put = 0;
        if (!MoveAll(buffer.size(), got, [&](std::size_t offset, std::size_t count) {
                return read(from, buffer.data() + offset, count);
            }))
            return false;
        if (!MoveAll(got, put, [&](std::size_t offset, std::size_t count) {
                return write(to, buffer.data() + offset, count);
            }))
            return false;
        if (got < buffer.size())
            return true;
    }
}

// Puts the finished copy in place. Without replacing, the rename must not overwrite a
// file that appeared meanwhile; file systems that cannot promise that get a plain rename
// after the earlier existence check.
BOOL PlaceCopy(const std::string& temp, const std::string& target, bool failIfExists) {
    int result = -1;
    if (failIfExists)
        result = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (!failIfExists || (result != 0 && errno == EINVAL))
        result = rename(temp.c_str(), target.c_str());
    if (result == 0)
        return TRUE;
    // EEXIST comes only from the no-replace rename and becomes ERROR_FILE_EXISTS; other errors are
    // judged against the target path.
    return FailWith(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorForPath(errno, target));
}

} // namespace

void SetFileEventObserver(FileEventObserver observer) {
    fileEventObserver = observer;
}

// The observer is loaded once, so the null test and the call see the same value even if it is
// replaced meanwhile.
void NotifyFileEvent(FileEvent event, const std::string& hostPath) {
    if (FileEventObserver observer = fileEventObserver.load())
        observer(event, hostPath);
}

// Unlike LookupFile, this sets no last error for a bad handle; -1 alone tells the caller.
int HostDescriptor(HANDLE file) {
    auto object = LookupHandleAs<FileObject>(file);
    return object ? object->Fd() : -1;
}

// Seconds 0, the Unix epoch, give 11644473600 × 10^7 = 116444736000000000 ticks. Nanoseconds below
// 100 are dropped, times before 1601 become 0, and the 64 bits split into low and high DWORDs.
FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
    std::int64_t ticks = (seconds + kEpochOffsetSeconds) * kTicksPerSecond + nanoseconds / 100;
    auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// 116444736000000000 ticks give 0 s and 0 ns, and 5 more ticks give 500 ns. Ticks are unsigned, so
// times before 1970 give negative seconds with non-negative nanoseconds.
void UnixFromFileTime(const FILETIME& time, std::int64_t& seconds, long& nanoseconds) {
    std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochOffsetSeconds;
    nanoseconds = static_cast<long>(ticks % kTicksPerSecond) * 100;
}

// A non-folder is reported as ARCHIVE, never NORMAL, and READONLY follows the owner's write bit,
// folders included. Mode 0100444 named ".cfg" gives 0x20 | 0x1 | 0x2 = 0x23.
DWORD AttributesFromHost(std::uint32_t mode, std::string_view name) {
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // Dot files are the host's hidden files.
    if (name.size() > 0 && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

BOOL SetUnixPermissions(LPCWSTR fileName, std::uint32_t mode) {
    std::optional<MappedPath> path = MapPath(fileName);
    if (!path)
        return FALSE;
    // Linux cannot change a link's own mode and reports EOPNOTSUPP, which becomes
    // ERROR_ACCESS_DENIED.
    if (fchmodat(AT_FDCWD, path->host.c_str(), mode & 0777, AT_SYMLINK_NOFOLLOW) == 0)
        return TRUE;
    return errno == EOPNOTSUPP ? FailWith(ERROR_ACCESS_DENIED) : FailForPath(path->host);
}

// A folder that cannot be mapped is skipped silently; the prefix becomes UTF-8 to compare with
// host names.
void RemoveTemporariesOfDeadProcesses(const std::wstring& folder, std::wstring_view prefix) {
    if (std::optional<std::string> host = WindowsToHostPath(folder))
        RemoveTemporariesOfDeadProcesses(*host, WideToUtf8(prefix));
}

BOOL ReplaceFileContent(const std::wstring& fileName, const std::string& bytes) {
    std::optional<MappedPath> path = MapPath(fileName.c_str());
    // A failed mapping gives FALSE with MapPath's error; otherwise ReplaceHostFile decides.
    return path && ReplaceHostFile(path->host, bytes);
}

bool PathStaysInFolder(const std::wstring& folder, const std::wstring& path) {
    std::optional<std::string> root = WindowsToHostPath(folder);
    std::optional<std::string> target = WindowsToHostPath(path);
    if (!root || !target)
        return false;
    // With the trailing slash the prefix test matches whole components, so root "/a/b" does not
    // admit "/a/bc".
    if (root->empty() || root->back() != '/')
        root->push_back('/');
    if (!target->starts_with(*root))
        return false;
    // Checks each prefix of the target that ends at a separator or at the end, beyond the root.
    // Root "/r/" and target "/r/x/y" check "/r/x" and then "/r/x/y".
    for (std::size_t end = root->size(); end <= target->size(); ++end) {
        if (end < target->size() && (*target)[end] != '/')
            continue;
        struct stat info;
        if (lstat(target->substr(0, end).c_str(), &info) != 0)
            return true;
        if (S_ISLNK(info.st_mode))
            return false;
    }
    return true;
}

BOOL SetUnixPermissions(HANDLE file, std::uint32_t mode) {
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    // The same masking as the path form, but on the descriptor, so no path is mapped or checked
    // for links.
    return fchmod(object->Fd(), mode & 0777) == 0 ? TRUE : FailWithErrno();
}

DWORD ErrorForPath(int error, const std::string& host) {
    // Only ENOENT is refined. If "/a/b/c" is missing and "/a/b" is a folder, the result is
    // ERROR_FILE_NOT_FOUND; if "/a/b" is missing or a file, it is ERROR_PATH_NOT_FOUND.
    if (error != ENOENT)
        return Win32ErrorFromErrno(error);
    struct stat info;
    std::string parent = ParentOf(host);
    bool parentIsFolder = stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

} // namespace platform

using namespace platform;

// Validates, opens (creating if allowed), refuses folders and read-only files, takes the share
// lock and only then truncates, so a file held by a handle that denies sharing is never emptied. A
// file made here is removed again on any later failure.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    std::optional<Disposition> how = DispositionOf(creationDisposition);
    if (!how) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<MappedPath> path = MapPath(fileName);
    if (!path)
        return INVALID_HANDLE_VALUE;
    if (path->folderOnly) {
        FailFolderPath(*path);
        return INVALID_HANDLE_VALUE;
    }

    // Built only when the call may create, since a plain open cannot add an entry to the folder.
    std::optional<FolderChange> change;
    if (how->mayCreate)
        change.emplace(path->host);
    bool created = false;
    UniqueFd fd = OpenForDisposition(path->host, OpenFlags(desiredAccess), *how, created);
    // Undoes a create, so a refused CREATE_NEW or OPEN_ALWAYS leaves no empty file behind.
    auto fail = [&](DWORD error) {
        if (created)
            unlink(path->host.c_str());
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    };
    if (!fd) {
        // The arguments are evaluated before fail runs, and no file was made on this path, so
        // errno is still the open's.
        bool exists = errno == EEXIST && how->mustCreate;
        return fail(exists ? ERROR_FILE_EXISTS : ErrorForPath(errno, path->host));
    }

    struct stat info;
    if (fstat(fd.Get(), &info) != 0)
        return fail(Win32ErrorFromErrno(errno));
    // CREATE_ALWAYS and TRUNCATE_EXISTING write even with read-only access, so they too are
    // refused on a read-only file that was already there.
    bool writes = (desiredAccess & GENERIC_WRITE) || how->truncate;
    if (S_ISDIR(info.st_mode) || (!created && writes && IsReadOnly(info)))
        return fail(ERROR_ACCESS_DENIED);
    if (!LockForSharing(fd.Get(), shareMode))
        return fail(ERROR_SHARING_VIOLATION);
    // A file made by this call is already empty, so it is not truncated.
    if (how->truncate && !created && ftruncate(fd.Get(), 0) != 0)
        return fail(Win32ErrorFromErrno(errno));
    // A new or replaced file takes the read-only attribute from now on, but this handle
    // may still write it.
    bool takesAttributes = created || creationDisposition == CREATE_ALWAYS;
    if (takesAttributes && (flagsAndAttributes & FILE_ATTRIBUTE_READONLY))
        fchmod(fd.Get(), info.st_mode & 0555);

    if (created)
        change->Added();
    HANDLE handle = InsertHandle(std::make_shared<FileObject>(std::move(fd), desiredAccess));
    bool reportsExisting =
        creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // Set on success too: CREATE_ALWAYS or OPEN_ALWAYS report ERROR_ALREADY_EXISTS when they found
    // the file already there.
    SetLastError(!created && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Stops at end of file with success and the shorter count, which is 0 when reading at the end.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    return TransferFile(file, GENERIC_READ, buffer != nullptr, bytesToRead, bytesRead, overlapped,
                        [buffer](int fd, std::size_t offset, std::size_t count) {
                            return read(fd, static_cast<char*>(buffer) + offset, count);
                        });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    return TransferFile(file, GENERIC_WRITE, buffer != nullptr, bytesToWrite, bytesWritten,
                        overlapped, [buffer](int fd, std::size_t offset, std::size_t count) {
                            return write(fd, static_cast<const char*>(buffer) + offset, count);
                        });
}

// Without a high part the move is a signed 32-bit distance and the result must fit 32 bits. With
// one, the halves form a signed 64-bit move: high 1 and low 0 is 4 GiB, and the result's high half
// is written back.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    LONGLONG move = distance;
    LONGLONG limit = std::numeric_limits<DWORD>::max();
    if (distanceHigh) {
        move = static_cast<LONGLONG>(
            (static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
            static_cast<DWORD>(distance));
        limit = std::numeric_limits<LONGLONG>::max();
    }
    LONGLONG position = 0;
    if (!MoveFilePointer(file, move, moveMethod, limit, position))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(position >> 32);
    // A low part of 0xFFFFFFFF is told from a failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod) {
    LONGLONG position = 0;
    if (!MoveFilePointer(file, distance.QuadPart, moveMethod, std::numeric_limits<LONGLONG>::max(),
                         position))
        return FALSE;
    if (newPosition)
        newPosition->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    if (!object->Allows(GENERIC_WRITE))
        return FailWith(ERROR_ACCESS_DENIED);
    // The file is cut or extended to the current position; ftruncate fills growth with zeros.
    off_t position = lseek(object->Fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->Fd(), position) != 0)
        return FailWithErrno();
    return TRUE;
}

// A size of 0x100000010 returns 0x10 with 1 in the high part; without the high pointer the upper
// bits are lost. ERROR_SUCCESS tells a low part of 0xFFFFFFFF from failure.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    LONGLONG size = 0;
    if (!HostFileSize(file, size))
        return INVALID_FILE_SIZE;
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
    LONGLONG size = 0;
    if (!fileSize)
        return FailWith(ERROR_INVALID_PARAMETER);
    if (!HostFileSize(file, size))
        return FALSE;
    fileSize->QuadPart = size;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    if (!object->Allows(GENERIC_WRITE))
        return FailWith(ERROR_ACCESS_DENIED);
    // The host keeps no creation time to set.
    const timespec times[2] = {HostTime(lastAccessTime), HostTime(lastWriteTime)};
    return futimens(object->Fd(), times) == 0 ? TRUE : FailWithErrno();
}

// Times are applied first and the mode after, separately, so a failing fchmod leaves changed
// times. Attributes go through ModeForAttributes, so only READONLY has an effect and folders are
// untouched.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                DWORD size) {
    if (infoClass != FileBasicInfo || !info || size < sizeof(FILE_BASIC_INFO))
        return FailWith(ERROR_INVALID_PARAMETER);
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    if (!object->Allows(GENERIC_WRITE))
        return FailWith(ERROR_ACCESS_DENIED);
    const auto& basic = *static_cast<const FILE_BASIC_INFO*>(info);
    const timespec times[2] = {BasicInfoTime(basic.LastAccessTime),
                               BasicInfoTime(basic.LastWriteTime)};
    // futimens is skipped when both times are omitted.
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
        futimens(object->Fd(), times) != 0)
        return FailWithErrno();
    if (basic.FileAttributes == 0)
        return TRUE;
    struct stat status;
    if (fstat(object->Fd(), &status) != 0)
        return FailWithErrno();
    mode_t wanted = ModeForAttributes(status, basic.FileAttributes);
    if (wanted != (status.st_mode & 07777) && fchmod(object->Fd(), wanted) != 0)
        return FailWithErrno();
    return TRUE;
}

// stat follows links, so a link reports its target's attributes, while HIDDEN comes from the name
// in the host path.
DWORD GetFileAttributesW(LPCWSTR fileName) {
    std::optional<MappedPath> path = MapPath(fileName);
    struct stat info;
    if (!path || !StatPath(*path, info))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesFromHost(info.st_mode, BaseName(path->host));
}

// Attributes other than READONLY are accepted and ignored, and the chmod is made only when the
// mode changes.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    std::optional<MappedPath> path = MapPath(fileName);
    struct stat info;
    if (!path || !StatPath(*path, info))
        return FALSE;
    mode_t wanted = ModeForAttributes(info, attributes);
    if (wanted != (info.st_mode & 07777) && chmod(path->host.c_str(), wanted) != 0)
        return FailForPath(path->host);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    std::optional<MappedPath> path = MapPath(pathName);
    if (!path)
        return FALSE;
    FolderChange change(path->host);
    if (mkdir(path->host.c_str(), 0777) == 0) {
        change.Added();
        return TRUE;
    }
    // A missing parent gives ERROR_PATH_NOT_FOUND; every other error maps through
    // Win32ErrorFromErrno.
    return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
}

// lstat, so a link is removed itself, and a link to a read-only file can be deleted while the file
// itself cannot.
BOOL DeleteFileW(LPCWSTR fileName) {
    std::optional<MappedPath> path = MapPath(fileName);
    struct stat info;
    if (!path || !StatPath(*path, info, false))
        return FALSE;
    if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && IsReadOnly(info)))
        return FailWith(ERROR_ACCESS_DENIED);
    FolderChange change(path->host);
    if (unlink(path->host.c_str()) != 0)
        return FailForPath(path->host);
    change.Removed();
    NotifyFileEvent(FileEvent::Removed, path->host);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
    std::optional<MappedPath> path = MapPath(pathName);
    struct stat info;
    if (!path || !StatPath(*path, info, false))
        return FALSE;
    // A link to a folder fails with ERROR_DIRECTORY, because lstat sees the link and not the
    // folder.
    if (!S_ISDIR(info.st_mode))
        return FailWith(ERROR_DIRECTORY);
    FolderChange change(path->host);
    if (rmdir(path->host.c_str()) != 0)
        return FailWith(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                              : Win32ErrorFromErrno(errno));
    change.Removed();
    NotifyFileEvent(FileEvent::FolderRemoved, path->host);
    return TRUE;
}

// Shares-locks the source, so a handle that denies sharing blocks the copy, and checks and
// exclusively locks an existing target. It then writes a temporary beside the target with the
// source's permission bits and write time and renames it into place.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
    std::optional<MappedPath> source = MapPath(existingFileName);
    if (!source)
        return FALSE;
    std::optional<MappedPath> target = MapPath(newFileName);
    if (!target)
        return FALSE;
    if (source->folderOnly)
        return FailFolderPath(*source);
    if (target->folderOnly)
        return FailFolderPath(*target);

    UniqueFd in(open(source->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat info;
    if (!in)
        return FailForPath(source->host);
    if (fstat(in.Get(), &info) != 0)
        return FailWithErrno();
    if (S_ISDIR(info.st_mode))
        return FailWith(ERROR_ACCESS_DENIED);
    if (!LockForSharing(in.Get(), FILE_SHARE_READ))
        return FailWith(ERROR_SHARING_VIOLATION);

    // The file being replaced is held locked until the copy takes its place, so that a
    // handle that denies sharing keeps it, as on Windows.
    UniqueFd replaced;
    struct stat old;
    if (stat(target->host.c_str(), &old) == 0) {
        if (failIfExists)
            return FailWith(ERROR_FILE_EXISTS);
        if (S_ISDIR(old.st_mode) || IsReadOnly(old))
            return FailWith(ERROR_ACCESS_DENIED);
        replaced = UniqueFd(open(target->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (replaced && !LockForSharing(replaced.Get(), 0))
            return FailWith(ERROR_SHARING_VIOLATION);
    }

    // Written beside the target and renamed over it, so that a failed copy leaves no
    // partial file behind. The name carries our process id: a later copy into the folder
    // removes what a killed one left.
    const std::string folder = ParentOf(target->host);
    constexpr std::string_view kCopyPrefix = ".pathmere-copy-";
    // Copies left in this folder by killed processes are cleared before a new one is made.
    RemoveTemporariesOfDeadProcesses(folder, kCopyPrefix);
    FolderChange change(target->host);
    std::string name =
        folder + "/" + std::string(kCopyPrefix) + std::to_string(getpid()) + "-XXXXXX";
    // mkostemp replaces the six X's in place with a unique suffix, which is why the string's own
    // buffer is passed.
    UniqueFd out(mkostemp(name.data(), O_CLOEXEC));
    if (!out)
        return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    TempFile temp(name);
    // The access time is left to the host; the write time is the source's.
    const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    if (!CopyContent(in.Get(), out.Get()) || fchmod(out.Get(), info.st_mode & 0777) != 0 ||
        futimens(out.Get(), times) != 0)
        return FailWithErrno();
    if (!PlaceCopy(temp.Path(), target->host, failIfExists))
        return FALSE;
    temp.Keep();
    change.Added();
    NotifyFileEvent(FileEvent::Placed, target->host);
    return TRUE;
}

// Needs an existing path. The result counts the terminator only when the buffer is too small:
// "C:\a" (4 characters) asks for 5, and given 5 returns 4. wmemmove lets one buffer serve as both
// arguments.
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength) {
    std::optional<MappedPath> path = MapPath(longPath);
    struct stat info;
    if (!path || !StatPath(*path, info))
        return 0;
    // Host names have no 8.3 form; the long name is the short one.
    std::size_t length = std::wcslen(longPath);
    if (!shortPath || bufferLength <= length)
        return static_cast<DWORD>(length + 1);
    std::wmemmove(shortPath, longPath, length + 1);
    return static_cast<DWORD>(length);
}
