// The crash dump: a fatal signal on any thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// which is also where an exception that escapes ends up through std::terminate) writes a
// minidump, the file format that Windows debuggers and lldb read, and ends the process
// with that signal and without a core dump.
//
// The dump is written from the signal handler with system calls only: everything it
// needs is set up when the handler is installed, so a crash inside the allocator or with
// a lock held still leaves a dump behind. It holds the system information, the signal
// as the exception with the crashing thread's registers (x86_64 only; elsewhere the
// thread is listed without them), that thread's stack memory, the loaded modules with
// their GNU build ids, and the process's memory map and status.
#pragma once

#include <string>

namespace platform {

// Installs the handlers for the process. `dumpPath` is the dump file's host path; an
// existing file is replaced when a dump is written. Call once at start-up, on the main
// thread; returns false when the path is too long or a handler cannot be installed.
bool InstallCrashDumpHandler(const std::string& dumpPath);
// The same with a Windows path, mapped to the host once here.
bool InstallCrashDumpHandler(const std::wstring& windowsDumpPath);

// Gives the calling thread its own small stack for the handler, so that a thread that
// crashed by running out of stack still writes a dump. Threads started through
// _beginthreadex do this themselves; the thread that installs the handler is prepared by
// InstallCrashDumpHandler. Does nothing before the handler is installed.
void PrepareThreadForCrashDump();

} // namespace platform
