// The hive files of a prefix on disk. Reads see the file as it is now, whoever wrote it
// last (another installer, pathmere-reg, Wine); a change is made on the newest content
// while holding the prefix's registry lock and is in the file before the call returns.
#pragma once

#include "platform/registry/registry_hive.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::registry {

class HiveFile {
public:
    // `header` begins a file written over one that did not begin as a registry file.
    HiveFile(std::string path, std::string prefixRoot, std::string header)
        : path(std::move(path)), prefixRoot(std::move(prefixRoot)), header(std::move(header)) {}

    // The hive as its file holds it now. The pointer stays valid until the next call.
    DWORD Read(const HiveContent*& hive);

    // Runs `change` on the newest content under the registry lock. When it succeeds and
    // reports `changed`, the hive is written (beside the file, flushed, renamed over it)
    // before Modify returns.
    using Change = std::function<DWORD(HiveContent& hive, bool& changed)>;
    DWORD Modify(const Change& change);

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        long long modifiedSeconds;
        long modifiedNanoseconds;
        long long changedSeconds;
        long changedNanoseconds;
        bool operator==(const Identity&) const = default;
    };
    static std::optional<Identity> IdentityOf(int fd);

    std::string path;
    std::string prefixRoot;
    std::string header;
    std::optional<Identity> identity; // of the file the content was read from
    HiveContent content;
};

} // namespace platform::registry
