#include "platform/library.h"

#include "platform/last_error.h"
#include "platform/path_mapping.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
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
    void* handle = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A file that exists but does not load is not a library of this system.
        struct stat info;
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
