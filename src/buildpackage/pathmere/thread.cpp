/*
 * Runs one routine once on a thread from _beginthreadex. The owning CThread and the thread each
 * hold a shared_ptr to the same ThreadData. The thread's copy is passed as a heap-allocated
 * shared_ptr that Entry takes over and frees. Start fills in the handle and thread id; Wait blocks
 * until the thread ends and then Reset closes the handle; the destructor only resets.
 */
#include "buildpackage/pathmere/thread.h"

#include "platform/windows.h"

namespace pathmere {

CThread::CThread(ThreadRoutine routine, void* argument) : data(std::make_shared<ThreadData>()) {
    data->argument = argument;
    data->routine = routine;
}

CThread::~CThread() {
    Reset();
}

bool CThread::Start() {
    if (!data || !data->routine)
        return false;
    // Started suspended so that `running` is set here before the thread can clear it.
    auto* shared = new std::shared_ptr<ThreadData>(data); // the thread's own reference
    std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &Entry, shared, CREATE_SUSPENDED, &data->threadId);
    if (handle == 0) {
        // No thread was made, so no Entry will free this reference.
        delete shared;
        data->handle = INVALID_HANDLE_VALUE;
        Reset();
        return false;
    }
    data->handle = reinterpret_cast<HANDLE>(handle);
    data->running = true;
    if (ResumeThread(data->handle) == 0xFFFFFFFF) {
        Reset();
        data->running = false;
    }
    return true;
}

void CThread::Wait() {
    if (!data || data->handle == INVALID_HANDLE_VALUE)
        return;
    if (WaitForSingleObject(data->handle, INFINITE) == WAIT_OBJECT_0)
        Reset();
}

unsigned CThread::Entry(void* parameter) {
    // Freeing this on return drops the thread's reference, possibly the record's last one.
    std::unique_ptr<std::shared_ptr<ThreadData>> owner(
        static_cast<std::shared_ptr<ThreadData>*>(parameter));
    ThreadData* record = owner->get();
    record->running = true;
    unsigned exitCode = 0;
    if (record->routine) {
        // Nothing a routine throws may reach the rest of the program.
        try {
            record->routine(record->argument);
        } catch (...) {
            exitCode = 1;
        }
    }
    record->running = false;
    return exitCode;
}

void CThread::Reset() {
    if (!data)
        return;
    if (data->handle != INVALID_HANDLE_VALUE)
        CloseHandle(data->handle);
    data->handle = INVALID_HANDLE_VALUE;
    data->running = false;
    data->threadId = 0;
}

} // namespace pathmere
