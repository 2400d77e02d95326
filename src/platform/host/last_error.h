// The per-thread "last error" value of the Win32 calls, and the translation of the
// host's errno values into it.
#pragma once

#include "platform/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {

// The Win32 error code closest to a host errno value.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error from errno and returns FALSE, for the common failure path.
BOOL FailWithErrno();
BOOL FailWith(DWORD error);

} // namespace platform
