// A program that installed the crash dump handler crashes for real: killed from outside,
// faulting on a worker thread, with an exception that escapes a worker thread, or out of
// stack on a worker thread. It must die of that signal without a core file and leave a
// minidump next to itself that holds together and that lldb opens with the crashed thread
// and its stop reason.
#include "platform/host/text_encoding.h"
#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr uint32_t kThreadList = 3, kModuleList = 4, kMemoryList = 5, kException = 6,
                   kSystemInfo = 7;

template <typename T> T Read(const std::string& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

struct Location {
    uint32_t size = 0;
    uint32_t rva = 0;
};

// Starts the target in `folder` with core files allowed, as far as the hard limit lets,
// so that a core dump would show; kills it with SIGSEGV once it reports that it waits.
// Returns the wait status.
int RunTarget(const std::string& exe, const std::string& folder, const std::string& mode) {
    // The sanitizer's own handlers would get in first; later options win.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment{
        "ASAN_OPTIONS=" + std::string(asanOptions ? asanOptions : "") +
        ":handle_segv=0:handle_abort=0:handle_sigfpe=0:handle_sigbus=0:handle_sigill=0"};
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string modeArgument = mode;
    char* argv[] = {const_cast<char*>(exe.c_str()), modeArgument.data(), nullptr};

    int output[2];
    if (pipe(output) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        if (chdir(folder.c_str()) == 0)
            execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    close(output[1]);
    if (mode == "wait") {
        std::string said;
        char buffer[64];
        for (ssize_t n; said.find('\n') == std::string::npos &&
                        (n = read(output[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(said, "ready\n");
        kill(child, SIGSEGV);
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::string BuildId(const std::string& exe) {
    std::string notes = RunHostCommand("readelf -n " + ShellQuote(exe)).output;
    size_t at = notes.find("Build ID: ");
    if (at == std::string::npos)
        return {};
    std::string hex = notes.substr(at + 10, notes.find('\n', at) - at - 10);
    std::string id;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        id += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return id;
}

std::string ReadMinidumpString(const std::string& bytes, uint32_t rva) {
    uint32_t length = Read<uint32_t>(bytes, rva);
    std::wstring text;
    for (uint32_t i = 0; i < length / 2; ++i)
        text += static_cast<wchar_t>(Read<uint16_t>(bytes, rva + 4 + 2 * i));
    EXPECT_EQ(Read<uint16_t>(bytes, rva + 4 + length), 0) << "unterminated string";
    return platform::WideToUtf8(text);
}

// Checks what every minidump reader relies on, and that the dump describes this crash of
// this executable.
void CheckDump(const std::string& bytes, int signal, const std::string& exe) {
    ASSERT_GE(bytes.size(), 32u);
    ASSERT_EQ(bytes.substr(0, 4), "MDMP");
    std::map<uint32_t, Location> streams;
    uint32_t end = 0;
    for (uint32_t i = 0, count = Read<uint32_t>(bytes, 8); i < count; ++i) {
        uint32_t entry = Read<uint32_t>(bytes, 12) + 12 * i;
        Location where{Read<uint32_t>(bytes, entry + 4), Read<uint32_t>(bytes, entry + 8)};
        ASSERT_LE(uint64_t{where.rva} + where.size, bytes.size()) << "stream " << i;
        streams[Read<uint32_t>(bytes, entry)] = where;
        end = std::max(end, where.rva + where.size);
    }
    // An older, longer dump was replaced, not written over.
    EXPECT_EQ(end, bytes.size());
    for (uint32_t type : {kThreadList, kModuleList, kMemoryList, kException, kSystemInfo})
        ASSERT_TRUE(streams.count(type)) << "stream type " << type;

    const Location system = streams[kSystemInfo];
    EXPECT_EQ(system.size, 56u);
    EXPECT_EQ(Read<uint16_t>(bytes, system.rva), 9);            // AMD64
    EXPECT_EQ(Read<uint32_t>(bytes, system.rva + 20), 0x8201u); // Linux

    const std::pair<uint32_t, uint32_t> lists[] = {
        {kThreadList, 48}, {kModuleList, 108}, {kMemoryList, 16}};
    for (auto [type, entrySize] : lists)
        EXPECT_EQ(streams[type].size, 4 + Read<uint32_t>(bytes, streams[type].rva) * entrySize)
            << "list stream " << type;

    const uint32_t exception = streams[kException].rva;
    EXPECT_EQ(Read<uint32_t>(bytes, exception + 8), uint32_t(signal));
    const uint32_t threadId = Read<uint32_t>(bytes, exception);
    const Location context{Read<uint32_t>(bytes, exception + 160),
                           Read<uint32_t>(bytes, exception + 164)};
    EXPECT_EQ(context.size, 1232u);
    EXPECT_EQ(Read<uint32_t>(bytes, context.rva + 0x30), 0x0010000Fu);
    const uint64_t stackPointer = Read<uint64_t>(bytes, context.rva + 0x98);

    const uint32_t thread = streams[kThreadList].rva + 4;
    EXPECT_EQ(Read<uint32_t>(bytes, thread), threadId);
    EXPECT_EQ(Read<uint32_t>(bytes, thread + 44), context.rva);
    const uint64_t stackStart = Read<uint64_t>(bytes, thread + 24);
    const uint32_t stackSize = Read<uint32_t>(bytes, thread + 32);
    // An overflowed stack starts above the guard page that the pointer ran into.
    EXPECT_LT(stackPointer, stackStart + stackSize);
    EXPECT_LE(stackStart, stackPointer + 4096);
    const uint32_t memory = streams[kMemoryList].rva + 4;
    EXPECT_EQ(Read<uint64_t>(bytes, memory), stackStart);
    EXPECT_EQ(Read<uint32_t>(bytes, memory + 8), stackSize);

    bool found = false;
    const Location modules = streams[kModuleList];
    for (uint32_t i = 0, count = Read<uint32_t>(bytes, modules.rva); i < count; ++i) {
        uint32_t entry = modules.rva + 4 + 108 * i;
        if (ReadMinidumpString(bytes, Read<uint32_t>(bytes, entry + 20)) != exe)
            continue;
        found = true;
        Location codeView{Read<uint32_t>(bytes, entry + 76), Read<uint32_t>(bytes, entry + 80)};
        EXPECT_EQ(bytes.substr(codeView.rva, 4), "LEpB"); // the value 'BpEL', little endian
        EXPECT_EQ(bytes.substr(codeView.rva + 4, codeView.size - 4), BuildId(exe));
    }
    EXPECT_TRUE(found) << "no module named " << exe;
}

struct CrashCase {
    const char* mode;
    int signal;
    const char* signalName;
    const char* frame; // a function of the target's own that the backtrace must show
};

class CrashDumpTest : public TempPrefixTest {};

TEST_F(CrashDumpTest, CrashLeavesADumpThatLldbOpens) {
    const CrashCase cases[] = {
        {"wait", SIGSEGV, "SIGSEGV", "crash_dump_target`main"},
        {"null-on-worker", SIGSEGV, "SIGSEGV", "CrashOnNullPointer"},
        {"throw-on-worker", SIGABRT, "SIGABRT", "ThrowFromWorker"},
        // The handler then runs on the thread's own small stack.
        {"overflow-on-worker", SIGSEGV, "SIGSEGV", "RecurseForever"},
    };
    for (const CrashCase& crash : cases) {
        SCOPED_TRACE(crash.mode);
        // The name is not ASCII and has a space, as a package folder may.
        const std::string home = folder.Path() + "/游戏 安装 " + crash.mode;
        const std::string exe = home + "/crash_dump_target";
        const std::string dump = home + "/pathmere.dmp";
        fs::create_directories(home);
        fs::copy_file(CRASH_DUMP_TARGET_EXE, exe);
        WriteHostFile(dump, std::string(4 << 20, 'x'));

        int status = RunTarget(exe, home, crash.mode);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), crash.signal);
        EXPECT_FALSE(WCOREDUMP(status));
        EXPECT_FALSE(HostPathExists(home + "/core"));

        CheckDump(ReadHostFile(dump), crash.signal, exe);

        std::string open = "target create \"" + exe + "\" --core \"" + dump + "\"";
        CommandResult lldb =
            RunHostCommand("lldb --batch -o " + ShellQuote(open) + " -o 'thread list' -o 'bt 40'");
        EXPECT_NE(lldb.output.find(std::string("stop reason = signal ") + crash.signalName),
                  std::string::npos)
            << lldb.output;
        EXPECT_NE(lldb.output.find(crash.frame), std::string::npos) << lldb.output;
    }
}

// A link planted at the dump's name is replaced by the dump: the file it leads to keeps
// its content, and a file it names that does not exist is not created.
TEST_F(CrashDumpTest, CrashReplacesALinkAtTheDumpNameAndLeavesItsTargetAlone) {
    using MakeLink = void (*)(const fs::path& existing, const fs::path& link);
    struct Plant {
        const char* name;
        MakeLink make;
        bool victimExists;
    };
    const MakeLink symbolic = [](const fs::path& to, const fs::path& link) {
        fs::create_symlink(to, link);
    };
    const MakeLink hard = [](const fs::path& to, const fs::path& link) {
        fs::create_hard_link(to, link);
    };
    const Plant plants[] = {
        {"symbolic link", symbolic, true},
        {"dangling symbolic link", symbolic, false},
        {"hard link", hard, true},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.name);
        const std::string home = folder.Path() + "/" + plant.name;
        const std::string exe = home + "/crash_dump_target";
        const std::string dump = home + "/pathmere.dmp";
        const std::string victim = folder.Path() + "/" + plant.name + " victim";
        const std::string content = "precious data of another program\n";
        fs::create_directories(home);
        fs::copy_file(CRASH_DUMP_TARGET_EXE, exe);
        if (plant.victimExists)
            WriteHostFile(victim, content);
        plant.make(victim, dump);

        int status = RunTarget(exe, home, "null-on-worker");
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);

        if (plant.victimExists) // not compared with EXPECT_EQ: a dump is too long to print
            EXPECT_TRUE(ReadHostFile(victim) == content) << "the crash wrote into " << victim;
        else
            EXPECT_FALSE(HostPathExists(victim));
        EXPECT_FALSE(fs::is_symlink(dump));
        EXPECT_EQ(fs::hard_link_count(dump), 1u);
        CheckDump(ReadHostFile(dump), SIGSEGV, exe);
    }
}

} // namespace
