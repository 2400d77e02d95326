// Installs the crash dump handler the way the installer does, with "pathmere.dmp" next to
// the executable, then crashes as its argument says:
//   wait             prints "ready" and waits to be killed from outside
//   null-on-worker   a worker thread writes through a null pointer
//   throw-on-worker  an exception escapes a worker thread
//   overflow-on-worker  a worker thread runs out of stack
#include "platform/host/crash_dump.h"
#include "platform/host/module.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

int* volatile nowhere = nullptr;

// Kept out of line so that the backtrace names it.
[[gnu::noinline, gnu::no_sanitize_undefined]] unsigned CrashOnNullPointer(void*) {
    *nowhere = 1;
    return 0;
}

[[gnu::noinline]] unsigned ThrowFromWorker(void*) {
    throw std::runtime_error("nobody catches this");
}

volatile bool deeper = true;

// Not a tail call, so that every call takes stack.
[[gnu::noinline]] unsigned RecurseForever(void* previous) {
    volatile char frame[256];
    frame[0] = previous ? static_cast<volatile char*>(previous)[0] + 1 : 0;
    return deeper ? RecurseForever(const_cast<char*>(frame)) + frame[1] : 0;
}

int RunOnWorker(unsigned (*routine)(void*)) {
    auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, nullptr, 0, nullptr));
    WaitForSingleObject(thread, INFINITE);
    return 3; // the worker should have ended the process
}

} // namespace

int main(int argc, char** argv) {
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    folder.erase(folder.rfind(L'\\') + 1);
    if (!platform::InstallCrashDumpHandler(folder + L"pathmere.dmp"))
        return 2;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "wait") {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (mode == "null-on-worker")
        return RunOnWorker(CrashOnNullPointer);
    if (mode == "throw-on-worker")
        return RunOnWorker(ThrowFromWorker);
    if (mode == "overflow-on-worker")
        return RunOnWorker(RecurseForever);
    return 2;
}
