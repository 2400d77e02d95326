/*
 * Keeps one process-wide table from HANDLE values to shared owners of kernel objects, guarded by
 * one mutex. InsertHandle hands out the values 4, 8, 12 and so on in increasing order.
 * LookupHandle returns a copy of the owner, so the caller keeps the object alive after the lock is
 * dropped. RemoveHandle erases the entry. CloseHandle and WaitForSingleObject are built from these
 * lookups and removals.
 */
#include "platform/kernel/handles.h"

#include "platform/host/last_error.h"

#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Windows handle values are multiples of four; never reusing one keeps a stale
    // handle from reaching a newer object.
    std::uintptr_t next = 4;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives threads still running at exit
    return *table;
}

} // namespace

// This base version serves every object that does not override Wait, so waiting on it fails with
// ERROR_INVALID_HANDLE.
DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::uintptr_t value = table.next;
    table.next += 4;
    table.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.entries.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object; // released outside the lock
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.entries.end())
        return false;
    // Moving the owner into `object`, which is declared before the lock, makes the object's
    // destructor run after the mutex is released, so a destructor that touches the table does not
    // lock it twice.
    object = std::move(it->second);
    table.entries.erase(it);
    return true;
}

} // namespace platform

BOOL CloseHandle(HANDLE handle) {
    auto object = platform::LookupHandle(handle);
    // A find handle is refused here and stays in the table; only FindClose removes it.
    if (!object || !object->ClosedByCloseHandle())
        return platform::FailWith(ERROR_INVALID_HANDLE);
    platform::RemoveHandle(handle);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = platform::LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The shared owner held by `object` keeps the object alive for the whole wait, even if another
    // thread closes the handle meanwhile.
    return object->Wait(milliseconds);
}
