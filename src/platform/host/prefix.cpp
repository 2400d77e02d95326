/*
 * Opens a prefix folder and fills in whatever of its layout is absent. The constructor trims the
 * root, decides the architecture, then creates links, folders and hive files. The architecture
 * must be settled before CreateMissing, because the hive headers and the "Program Files (x86)"
 * folder depend on it. CurrentPrefix keeps one process-wide Prefix behind a mutex and builds it on
 * first use from DefaultPrefixRoot. ResetCurrentPrefix destroys it, so the next call builds a new
 * one.
 */
#include "platform/host/prefix.h"

#include "platform/host/dead_temporaries.h"
#include "platform/host/xdg_dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace platform {
namespace {

// An unset variable and one set to the empty string both come back as "", and callers treat them
// alike.
std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The search starts at index 1 so the leading slash of an absolute path makes no empty level:
// "/a/b" tries "/a", then "/a/b" once find returns npos. Any failure other than EEXIST stops the
// loop, and no deeper level is attempted.
void MakeFolders(const std::string& path) {
    // Every level, like mkdir -p; levels that exist are left as they are.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

void MakeLinkIfMissing(const std::string& link, const char* target) {
    struct stat info;
    // lstat rather than stat, so a dangling link still counts as present and is left alone.
    if (lstat(link.c_str(), &info) != 0)
        std::ignore = symlink(target, link.c_str()); // a concurrent creator's link is the same
}

// Creates the file only when it does not exist, without ever exposing a half-written
// file: the content goes to a private temporary name that link() then publishes. The
// name carries the process id, so that what a creator killed on the way left is removed
// by the next one.
void CreateFileIfMissing(const std::string& path, const std::string& content) {
    std::size_t slash = path.find_last_of('/');
    // This prefix matches the temporaries named below, so the cleanup only sees leftovers of this
    // same file.
    std::string prefix = path.substr(slash + 1) + ".tmp-";
    RemoveTemporariesOfDeadProcesses(path.substr(0, slash), prefix);
    if (access(path.c_str(), F_OK) == 0)
        return;
    std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return;
    bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // mkstemp creates the file with mode 0600; this gives the published file 0644.
    fchmod(fd, 0644);
    close(fd);
    // link fails if the path already exists, so an existing file is never replaced. The temporary
    // is unlinked whether or not the link succeeds.
    if (written)
        std::ignore = link(temporary.c_str(), path.c_str()); // a concurrent creator won
    unlink(temporary.c_str());
}

const char* ArchName(WinArch arch) {
    return arch == WinArch::Win64 ? "win64" : "win32";
}

std::string HiveHeader(Hive hive, WinArch arch) {
    // Each "\\\\" in these literals writes two backslash characters into the file.
    const char* relativeTo = hive == Hive::Machine ? "REGISTRY\\\\Machine"
                             : hive == Hive::User  ? "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000"
                                                   : "REGISTRY\\\\User\\\\.Default";
    return std::string("WINE REGISTRY Version 2\n;; All keys relative to ") + relativeTo +
           "\n\n#arch=" + ArchName(arch) + "\n\n";
}

std::optional<WinArch> ParseArch(std::string_view text) {
    if (text == "win32")
        return WinArch::Win32;
    if (text == "win64")
        return WinArch::Win64;
    return std::nullopt;
}

WinArch HostArch() {
    struct utsname name;
    if (uname(&name) == 0) {
        std::string_view machine = name.machine;
        if (machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
            machine == "s390x" || machine == "riscv64")
            return WinArch::Win64;
        return WinArch::Win32;
    }
    // If uname fails, the pointer size of this build decides.
    return sizeof(void*) == 8 ? WinArch::Win64 : WinArch::Win32;
}

std::mutex currentMutex;
std::unique_ptr<Prefix> current;

} // namespace

// The root is trimmed before DecideArch, which reads system.reg under it. "/p//" becomes "/p", and
// "/" stays "/".
Prefix::Prefix(std::string rootPath) : root(std::move(rootPath)), userName(CurrentUserName()) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    arch = DecideArch();
    CreateMissing();
}

std::string Prefix::HivePath(Hive hive) const {
    switch (hive) {
    case Hive::Machine:
        return root + "/system.reg";
    case Hive::User:
        return root + "/user.reg";
    case Hive::DefaultUser:
        break;
    }
    return root + "/userdef.reg";
}

std::string Prefix::HiveHeader(Hive hive) const {
    return platform::HiveHeader(hive, arch);
}

WinArch Prefix::DecideArch() const {
    // Only a value that parses takes precedence; an unrecognised value falls through to the hive.
    if (auto fromEnvironment = ParseArch(EnvValue("PATHMERE_WINARCH")))
        return *fromEnvironment;
    std::ifstream machineHive(HivePath(Hive::Machine));
    std::string line;
    // Only the header is searched: reading stops at the first "[" line. A missing file yields no
    // lines, so the host decides.
    while (std::getline(machineHive, line)) {
        if (line.rfind("#arch=", 0) == 0) {
            if (auto recorded = ParseArch(line.substr(6)))
                return *recorded;
        }
        if (!line.empty() && line[0] == '[')
            break; // the header is over
    }
    return HostArch();
}

void Prefix::CreateMissing() {
    // MakeFolders also creates the root itself. The c: target is relative to the dosdevices
    // folder, so it resolves to root/drive_c.
    MakeFolders(DosDevices());
    MakeLinkIfMissing(DosDevices() + "/c:", "../drive_c");
    MakeLinkIfMissing(DosDevices() + "/z:", "/");

    const std::string c = DriveC();
    const std::string user = c + "/users/" + userName;
    std::vector<std::string> folders = {
        c + "/windows",
        c + "/Program Files",
        c + "/ProgramData/Microsoft/Windows/Start Menu",
        user + "/Desktop",
        user + "/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch",
        user + "/AppData/Local",
    };
    if (Is64Bit())
        folders.push_back(c + "/Program Files (x86)");
    for (const std::string& folder : folders)
        MakeFolders(folder);

    for (Hive hive : {Hive::Machine, Hive::User, Hive::DefaultUser})
        CreateFileIfMissing(HivePath(hive), HiveHeader(hive));
}

std::string DefaultPrefixRoot() {
    // An empty value counts as unset.
    if (std::string explicitRoot = EnvValue("PATHMERE_PREFIX"); !explicitRoot.empty())
        return explicitRoot;
    return XdgDataHome() + "/pathmere";
}

Prefix& CurrentPrefix() {
    std::lock_guard lock(currentMutex);
    // Construction, including all file creation, happens under the lock, so concurrent first
    // callers share one Prefix.
    if (!current)
        current = std::make_unique<Prefix>(DefaultPrefixRoot());
    return *current;
}

void ResetCurrentPrefix() {
    std::lock_guard lock(currentMutex);
    current.reset();
}

std::string CurrentUserName() {
    // The name becomes a folder under users\, so it must be one path component.
    auto usable = [](const std::string& name) {
        // "." and ".." are rejected because, as a path component, they would name another folder.
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    };
    if (std::string user = EnvValue("USER"); usable(user))
        return user;
    if (const passwd* entry = getpwuid(geteuid());
        entry && entry->pw_name && usable(entry->pw_name))
        return entry->pw_name;
    return "user";
}

} // namespace platform
