/*
 * Wraps a Win32 critical section created on the heap in the constructor and deleted in the
 * destructor; Lock and Unlock enter and leave it.
 */
#include "buildpackage/pathmere/section_lock.h"

namespace pathmere {

CSectionLock::CSectionLock() : section(new CRITICAL_SECTION) {
    InitializeCriticalSection(section);
}

CSectionLock::~CSectionLock() {
    if (!section)
        return;
    DeleteCriticalSection(section);
    delete section;
}

void CSectionLock::Lock() {
    if (section)
        EnterCriticalSection(section);
}

void CSectionLock::Unlock() {
    if (section)
        LeaveCriticalSection(section);
}

} // namespace pathmere
