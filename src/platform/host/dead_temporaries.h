// Temporary files that carry their writer's process id in their name, so that what a
// killed writer left behind can be told from what a live one is still writing.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace platform {

// The process id in a temporary file's name "<prefix><pid>[-<suffix>]" or
// "<prefix><pid>.<suffix>" (a name that keeps its extension, and what a replacement of that
// file leaves beside it), or 0 for a name of another form.
pid_t TemporaryOwner(std::string_view name, std::string_view prefix);

// Removes from a host folder the temporary files named "<prefix><pid>",
// "<prefix><pid>-<letters and digits>" or "<prefix><pid>.<name>" whose process no longer
// exists: what a writer that was killed left behind. A live process's files stay. Best
// effort, one pass over the folder.
void RemoveTemporariesOfDeadProcesses(const std::string& folder, std::string_view prefix);

} // namespace platform
