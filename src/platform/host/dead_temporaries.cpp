/*
 * Finds temporary files whose names carry a writer's process id, and deletes those whose process
 * is gone. TemporaryOwner parses one name; RemoveTemporariesOfDeadProcesses lists a folder once
 * and asks the kernel about each owner.
 */
#include "platform/host/dead_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>

namespace platform {

// With prefix "tmp", the names "tmp42", "tmp42-a1" and "tmp42.log.1" give 42, while "tmp42-",
// "tmp42_x", "tmp-5" and "tmp0" give 0.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    pid_t owner = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), owner);
    std::string_view suffix = name.substr(static_cast<std::size_t>(end - name.data()));
    // from_chars accepts a minus sign, so the owner <= 0 test also turns away negative ids.
    if (error != std::errc() || owner <= 0)
        return 0;
    if (suffix.empty())
        return owner;
    if (suffix.size() < 2 || (suffix[0] != '-' && suffix[0] != '.'))
        return 0;
    const bool named = suffix[0] == '.';
    for (char c : suffix.substr(1))
        if (!std::isalnum(static_cast<unsigned char>(c)) && !(named && (c == '.' || c == '-')))
            return 0;
    return owner;
}

void RemoveTemporariesOfDeadProcesses(const std::string& folder, std::string_view prefix) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing)
        return;
    while (const dirent* entry = readdir(listing.get())) {
        pid_t owner = TemporaryOwner(entry->d_name, prefix);
        // Signal 0 only probes for the process. EPERM means the process exists under another user,
        // so only ESRCH removes the file.
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(listing.get()), entry->d_name, 0);
    }
}

} // namespace platform
