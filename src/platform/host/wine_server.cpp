/*
 * Finds a prefix's wineserver by naming its server folder after the prefix folder's device and
 * inode, then asking the lock file under each candidate parent which process holds a write lock on
 * it. The first holder found is returned. A prefix that cannot be stat'ed, a missing lock file or
 * an unlocked one all count as no server.
 */
#include "platform/host/wine_server.h"

#include "platform/host/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {
namespace {

// The process that holds a write lock on the file, if any.
std::optional<pid_t> LockHolder(const std::string& lockFile) {
    UniqueFd fd(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    // The zeroed start and length make the query cover the whole file; F_GETLK sets l_type to
    // F_UNLCK when no other process holds a conflicting lock, and otherwise fills l_pid with the
    // holder.
    if (fcntl(fd.Get(), F_GETLK, &query) != 0 || query.l_type == F_UNLCK)
        return std::nullopt;
    return query.l_pid;
}

// The folders that may hold the prefix's server folder.
std::vector<std::string> ServerParents(const std::string& prefixRoot) {
    std::vector<std::string> parents{"/tmp/.wine-" + std::to_string(getuid())};
    std::ifstream recorded(prefixRoot + "/wineserver");
    std::string name;
    // The recorded name must be a single path component; with a slash, or an empty or missing
    // file, only the /tmp/.wine-<uid> folder is searched.
    if (std::getline(recorded, name) && !name.empty() && name.find('/') == std::string::npos) {
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
            parents.push_back(std::string(tmp) + "/" + name);
        parents.push_back("/tmp/" + name);
    }
    return parents;
}

} // namespace

std::optional<pid_t> RunningWineServer(const std::string& prefixRoot) {
    struct stat info {};
    if (stat(prefixRoot.c_str(), &info) != 0)
        return std::nullopt;
    char server[64];
    std::snprintf(server, sizeof server, "/server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    for (const std::string& parent : ServerParents(prefixRoot)) {
        if (std::optional<pid_t> holder = LockHolder(parent + server + "/lock"))
            return holder;
    }
    return std::nullopt;
}

} // namespace platform
