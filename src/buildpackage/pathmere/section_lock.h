// A critical-section lock, and a scope guard for it.
#pragma once

#include "platform/windows.h"

namespace pathmere {

class CSectionLock {
public:
    CSectionLock();
    ~CSectionLock();
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION* section;
};

class SectionGuard {
public:
    // Locks on construction and unlocks in the destructor, so every way out of the guard's scope,
    // an exception included, releases the lock.
    explicit SectionGuard(CSectionLock& lock) : lock(lock) { lock.Lock(); }
    ~SectionGuard() { lock.Unlock(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    // Held by reference, so the lock must outlive every guard made on it.
    CSectionLock& lock;
};

} // namespace pathmere
