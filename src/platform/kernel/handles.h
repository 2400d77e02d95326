// Kernel objects behind HANDLE values. A handle is a small number that indexes a
// process-wide table; each entry keeps its object alive, so an object that a thread
// still uses (a running thread, an open file) outlives the CloseHandle of its handle.
#pragma once

#include "platform/win_types.h"

#include <memory>

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Waits until the object is signalled. Objects that cannot be waited on fail.
    virtual DWORD Wait(DWORD milliseconds);

    // Find handles are closed with FindClose, not CloseHandle, as on Windows.
    virtual bool ClosedByCloseHandle() const { return true; }
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the entry; the object dies once the last user lets go of it.
bool RemoveHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace platform
