#include "platform/registry/registry_store.h"

#include "platform/host/last_error.h"
#include "platform/host/prefix.h"
#include "platform/host/trace.h"
#include "platform/host/wine_server.h"
#include "platform/kernel/file_api.h"
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform::registry {
namespace {

// The lock that orders the registry changes of every process on the prefix.
class RegistryLock {
public:
    explicit RegistryLock(const std::string& prefixRoot)
        : fd(open((prefixRoot + "/.registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd < 0)
            return;
        int result;
        while ((result = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked = result == 0;
    }
    ~RegistryLock() {
        if (fd >= 0)
            close(fd); // releases the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    bool Locked() const { return locked; }

private:
    int fd;
    bool locked = false;
};

DWORD ErrorFromErrno(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED
                                                               : ERROR_REGISTRY_IO_FAILED;
}

bool BeginsAsRegistryFile(const HiveContent& hive) {
    return !hive.header.empty() && hive.header.front().starts_with("WINE REGISTRY Version 2");
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File OpenForReading(const std::string& path) {
    return File(std::fopen(path.c_str(), "rbe"), &std::fclose);
}

} // namespace

std::optional<HiveFile::Identity> HiveFile::IdentityOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return std::nullopt;
    return Identity{info.st_dev,         info.st_ino,          info.st_size,
                    info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
                    info.st_ctim.tv_nsec};
}

DWORD HiveFile::Read(const HiveContent*& hive) {
    File file = OpenForReading(path);
    if (!file && errno == ENOENT) {
        Prefix recreated(prefixRoot); // puts back the hive files that went missing
        file = OpenForReading(path);
    }
    if (!file) {
        Trace(TraceArea::Registry, path + " cannot be read: " + std::strerror(errno));
        return ErrorFromErrno(errno);
    }
    // A writer never changes a hive file in place, it renames a new one over it: the
    // file we hold is whole, and it is the one we read before exactly when it is the
    // same file unchanged.
    std::optional<Identity> now = IdentityOf(fileno(file.get()));
    if (!now || now != identity) {
        std::string text;
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
            text.append(buffer, got);
        if (std::ferror(file.get()))
            return ERROR_REGISTRY_IO_FAILED;
        content = ParseHive(text);
        identity = now;
        if (!text.empty() && !BeginsAsRegistryFile(content))
            Trace(TraceArea::Registry, path + " does not begin as a registry file; read as one");
    }
    hive = &content;
    return ERROR_SUCCESS;
}

DWORD HiveFile::Modify(const Change& change) {
    RegistryLock lock(prefixRoot);
    if (!lock.Locked())
        return ErrorFromErrno(errno);
    const HiveContent* current = nullptr;
    if (DWORD status = Read(current); status != ERROR_SUCCESS)
        return status;
    bool changed = false;
    DWORD status = change(content, changed);
    if (status == ERROR_SUCCESS && changed) {
        // Wine reads nothing of a hive without its first line, and later saves its own
        // copy over it: a hive we write begins as the prefix's new hives do.
        if (!BeginsAsRegistryFile(content))
            content.header = ParseHive(header).header;
        // Wine's server would save its own copy of the registry over ours later on.
        if (std::optional<pid_t> server = RunningWineServer(prefixRoot)) {
            status = ERROR_SHARING_VIOLATION;
            Trace(TraceArea::Registry, path + " not written: Wine's server (process " +
                                           std::to_string(*server) + ") holds the prefix");
        } else if (!ReplaceHostFile(path, SerializeHive(content))) {
            status = GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED
                                                           : ERROR_REGISTRY_IO_FAILED;
            Trace(TraceArea::Registry,
                  path + " cannot be written: error " + std::to_string(status));
        }
    }
    if (status != ERROR_SUCCESS) {
        identity.reset(); // the content may hold a change the file does not: read it again
        return status;
    }
    if (changed) {
        File written = OpenForReading(path);
        identity = written ? IdentityOf(fileno(written.get())) : std::nullopt;
    }
    return ERROR_SUCCESS;
}

} // namespace platform::registry
