#include "platform/host/system_info.h"

#include "platform/host/prefix.h"

#include <unistd.h>

#include <cstdint>

namespace {

// Only the architecture, the processor type and the address range depend on whether the
// 64-bit machine itself or the 32-bit program's view of it is described.
void FillSystemInfo(SYSTEM_INFO& info, bool native64) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    DWORD processors = online > 0 ? static_cast<DWORD>(online) : 1;
    if (processors > 32)
        processors = 32; // what a 32-bit affinity mask can hold
    info = {};
    info.wProcessorArchitecture =
        native64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
    info.dwPageSize = 0x1000;
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(
        native64 ? std::uintptr_t{0x7FFFFFFEFFFF} : std::uintptr_t{0x7FFEFFFF});
    info.dwActiveProcessorMask =
        processors >= 32 ? DWORD_PTR{0xFFFFFFFF} : (DWORD_PTR{1} << processors) - 1;
    info.dwNumberOfProcessors = processors;
    info.dwProcessorType = native64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
    info.dwAllocationGranularity = 0x10000;
    info.wProcessorLevel = 6;
}

} // namespace

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (info)
        FillSystemInfo(*info, platform::CurrentPrefix().Is64Bit());
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (info)
        FillSystemInfo(*info, false);
}
