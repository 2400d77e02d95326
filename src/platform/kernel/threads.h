// Threads and critical sections. Threads are std::threads that run detached, so that
// closing a handle never waits and a thread may outlive its handle, as on Windows.
#pragma once

#include "platform/win_types.h"

#include <mutex>

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STILL_ACTIVE = 259;

// Returns the thread handle (a HANDLE value), or 0 when the thread cannot be created.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*startAddress)(void*),
                              void* argument, unsigned initFlag, unsigned* threadId);
// Returns the previous suspend count, or 0xFFFFFFFF on failure.
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
// The host process id: unique among the processes running at the same time.
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);

// Recursive, like a Windows critical section: the owning thread may enter again.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
