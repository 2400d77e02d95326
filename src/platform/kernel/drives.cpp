/*
 * Answers the drive queries from the drive mappings: it lists drive roots, classifies a drive by
 * its host target, and reports free space through statvfs. A target's file system type comes from
 * /proc/self/mountinfo, where the longest mount point covering the target wins, and that type is
 * matched against a fixed set of network file systems.
 */
#include "platform/kernel/drives.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash with three octal digits after it, such as "\040" for a space, becomes one
        // byte; any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char digit = field[i + k];
                octal = octal && digit >= '0' && digit <= '7';
                value = value * 8 + (digit - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The file system type of the mount that holds `path` (a canonical host path).
std::string FileSystemTypeOf(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, bestType;
    std::size_t bestLength = 0;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The fifth field is the mount point, but the type must be read after " - ", because the
        // optional fields before that separator vary in number.
        fields >> id >> parent >> device >> root >> mountPoint;
        mountPoint = UnescapeMountField(mountPoint);
        std::size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        std::istringstream tail(line.substr(separator + 3));
        std::string type;
        tail >> type;
        // A prefix only counts at a component boundary, so "/mnt/a" covers "/mnt/a/b" but not
        // "/mnt/ab"; "/" covers every path.
        bool covers = mountPoint == "/" ||
                      (path.rfind(mountPoint, 0) == 0 &&
                       (path.size() == mountPoint.size() || path[mountPoint.size()] == '/'));
        // Later lines stack on earlier ones at the same mount point.
        if (covers && mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            bestType = type;
        }
    }
    // An unreadable mountinfo gives an empty type, which IsNetworkFileSystem takes as local.
    return bestType;
}

bool IsNetworkFileSystem(const std::string& type) {
    static const std::set<std::string> remote = {
        "nfs",         "nfs4",           "cifs",  "smb3",      "smbfs",  "ncpfs",
        "afs",         "ceph",           "9p",    "glusterfs", "lustre", "fuse.sshfs",
        "fuse.rclone", "fuse.glusterfs", "davfs",
    };
    return remote.count(type) != 0;
}

// The drive that a root such as "C:\" or "C:" names; empty for anything else.
std::optional<platform::Drive> DriveOfRoot(LPCWSTR rootPathName) {
    std::wstring root;
    if (rootPathName) {
        root = rootPathName;
    } else {
        // A null root means the current directory's drive: the first three characters of its full
        // path, such as "D:\".
        root = platform::FullWindowsPath(L".").substr(0, 3);
    }
    // "C:" becomes "C:\"; "C:/" is accepted as well.
    if (root.size() == 2 && root[1] == L':')
        root.push_back(L'\\');
    if (root.size() != 3 || root[1] != L':' || (root[2] != L'\\' && root[2] != L'/'))
        return std::nullopt;
    return platform::FindDrive(root[0]);
}

} // namespace

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
    std::wstring list;
    for (const platform::Drive& drive : platform::ListDrives())
        list += std::wstring{drive.letter, L':', L'\\', L'\0'};
    // For drives C and Z the list is "C:\", null, "Z:\", null, 8 characters, so 9 are needed with
    // the final null. A short or null buffer gets that count back, while success returns 8.
    DWORD needed = static_cast<DWORD>(list.size()) + 1;
    if (!buffer || bufferLength < needed)
        return needed;
    std::copy(list.begin(), list.end(), buffer);
    buffer[list.size()] = L'\0';
    return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
    std::optional<platform::Drive> drive = DriveOfRoot(rootPathName);
    if (!drive)
        return DRIVE_NO_ROOT_DIR;
    // A drive that maps the host's root is a door to host paths, never an install target.
    if (drive->target == "/" || IsNetworkFileSystem(FileSystemTypeOf(drive->target)))
        return DRIVE_REMOTE;
    struct stat info;
    if (stat(drive->target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return DRIVE_NO_ROOT_DIR;
    return DRIVE_FIXED;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes,
                         PULARGE_INTEGER totalNumberOfFreeBytes) {
    std::optional<std::string> host =
        platform::WindowsToHostPath(directoryName ? directoryName : L".");
    if (!host)
        return FALSE;
    struct stat info;
    if (stat(host->c_str(), &info) != 0)
        return platform::FailWith(ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(info.st_mode))
        return platform::FailWith(ERROR_DIRECTORY);
    struct statvfs space;
    if (statvfs(host->c_str(), &space) != 0)
        return platform::FailWithErrno();
    // Block counts are in units of f_frsize, with f_bsize used when f_frsize is zero. f_bavail
    // counts what unprivileged callers may use, and f_bfree counts all free blocks.
    const ULONGLONG unit = space.f_frsize ? space.f_frsize : space.f_bsize;
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = unit * space.f_bavail;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = unit * space.f_blocks;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = unit * space.f_bfree;
    return TRUE;
}
