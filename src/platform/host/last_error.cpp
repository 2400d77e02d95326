/*
 * Keeps the Win32 last-error value per thread and maps host errno values onto Win32 codes.
 * FailWithErrno and FailWith set it and return FALSE, so a failing call can end in one statement.
 */
#include "platform/host/last_error.h"

#include <cerrno>

namespace {
// thread_local, so each thread starts at ERROR_SUCCESS and never sees another thread's error.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

namespace platform {

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    // Any errno not listed, such as EIO, becomes ERROR_INVALID_FUNCTION.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// Reads errno at once, so call it right after the failing host call, before anything else can
// change errno.
BOOL FailWithErrno() {
    return FailWith(Win32ErrorFromErrno(errno));
}

BOOL FailWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace platform
