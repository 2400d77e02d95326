#include "platform/host/library.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/trace.h"
#include "platform/host/unique_fd.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every handle LoadLibraryW gave out, once per load, so that a stray module value
// never reaches dlsym or dlclose.
struct LoadedModules {
    std::mutex mutex;
    std::vector<void*> handles;

    bool Take(void* handle) {
        std::lock_guard lock(mutex);
        auto found = std::find(handles.begin(), handles.end(), handle);
        if (found == handles.end())
            return false;
        handles.erase(found);
        return true;
    }
    bool Knows(void* handle) {
        std::lock_guard lock(mutex);
        return std::find(handles.begin(), handles.end(), handle) != handles.end();
    }
};

LoadedModules& Modules() {
    static LoadedModules* modules = new LoadedModules;
    return *modules;
}

bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

bool FitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// The loader maps a library's segments straight from the file, so a file cut short (a
// full disk, a killed writer) faults with SIGBUS on first touch instead of failing to
// load. Every table and loaded segment must lie inside the file before it is handed over.
bool IsCompleteSharedObject(const std::string& path) {
    platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.Get();
    if (!file)
        return false;
    struct stat info;
    ElfW(Ehdr) header;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ReadAt(fd, &header, sizeof header, 0))
        return false;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !FitsIn(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), fileSize) ||
        !FitsIn(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, fileSize))
        return false;
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment;
        if (!ReadAt(fd, &segment, sizeof segment,
                    static_cast<off_t>(header.e_phoff + index * sizeof segment)))
            return false;
        if (segment.p_type == PT_LOAD && !FitsIn(segment.p_offset, segment.p_filesz, fileSize))
            return false;
    }
    return true;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::optional<std::string> host = platform::WindowsToHostPath(fileName);
    if (!host) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    struct stat info;
    if (stat(host->c_str(), &info) == 0 && !IsCompleteSharedObject(*host)) {
        platform::Trace(platform::TraceArea::Library, *host + " is no whole shared object");
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    void* handle = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (const char* reason = dlerror();
            reason && platform::Tracing(platform::TraceArea::Library))
            platform::Trace(platform::TraceArea::Library, reason);
        // A file that exists but does not load is not a library of this system.
        bool exists = stat(host->c_str(), &info) == 0;
        SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    {
        LoadedModules& modules = Modules();
        std::lock_guard lock(modules.mutex);
        modules.handles.push_back(handle);
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!Modules().Knows(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Ordinals (values below 0x10000) have no meaning for a host library.
    bool named = reinterpret_cast<std::uintptr_t>(procName) > 0xFFFF;
    void* symbol = named ? dlsym(module, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (!Modules().Take(module))
        return platform::FailWith(ERROR_INVALID_HANDLE);
    dlclose(module);
    return TRUE;
}
