// Whether Wine's server runs for a prefix. A running wineserver holds the prefix's registry
// in memory and writes it back over the hive files when it saves or exits, so a change we
// make to a hive while it runs would be lost without a trace.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// The id of the wineserver process serving the prefix at `prefixRoot` (a host path), when
// one runs.
//
// Wine keeps each server's socket and lock in a folder named after the prefix folder's
// device and inode, "server-<st_dev hex>-<st_ino hex>", and the running server holds a
// write lock on the "lock" file in it. Upstream Wine puts that folder under
// /tmp/.wine-<uid>; Debian's Wine under a private temporary folder whose name it records
// in the prefix's "wineserver" file, in $TMPDIR or /tmp. Both places are looked at.
std::optional<pid_t> RunningWineServer(const std::string& prefixRoot);

} // namespace platform
