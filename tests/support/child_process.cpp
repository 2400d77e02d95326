/*
 * Starts a program beside the test with posix_spawn, its standard output and error sent to one
 * file and its environment built from this process's with overrides, then ends it through
 * KillAfter or Wait. The member pid is the only state: it is -1 after a failed spawn or once the
 * child is reaped, so later Wait, KillAfter and the destructor do nothing.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

extern char** environ;

namespace testing_support {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& removed) {
    // The name is the text before the first '='; an entry without '=' is its own name.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view name = nameOf(*variable);
        auto named = [&](std::string_view other) { return nameOf(other) == name; };
        // An inherited variable is dropped when `removed` names it or `set` replaces it. For
        // example, PATH=/bin and HOME=/h with set {"HOME=/x"} keep only PATH=/bin and then append
        // HOME=/x.
        if (std::none_of(removed.begin(), removed.end(), named) &&
            std::none_of(set.begin(), set.end(), named))
            environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

std::vector<char*> ExecList(const std::vector<std::string>& words) {
    std::vector<char*> list;
    for (const std::string& word : words)
        list.push_back(const_cast<char*>(word.c_str())); // exec writes none of them
    // exec and posix_spawn find the end of each list by this null pointer.
    list.push_back(nullptr);
    return list;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& folder,
                           const std::string& outputFile, const std::vector<std::string>& set) {
    std::vector<char*> argv = ExecList(arguments);
    const std::vector<std::string> environment = ChildEnvironment(set);
    std::vector<char*> envp = ExecList(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The dup2 runs after the open, so descriptor 2 points at the same output file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // argv[0] is taken as a path, not searched for in PATH. A failed spawn leaves pid at -1, so
    // Started() is false.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid > 0)
        KillAfter(std::chrono::microseconds(0));
}

ChildEnd ChildProcess::KillAfter(std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    if (pid > 0)
        kill(pid, SIGKILL); // a child that has ended already stays a zombie until reaped
    return Wait();
}

ChildEnd ChildProcess::Wait() {
    ChildEnd end;
    int status = 0;
    if (pid <= 0)
        return end;
    pid_t reaped;
    // A wait cut short by a signal is retried until it reaps or truly fails.
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The pid is cleared before the result is checked, so a second Wait returns a default ChildEnd
    // instead of waiting again.
    pid = -1;
    if (reaped < 0)
        return end;
    // Only SIGKILL counts as killed; another signal leaves killed false and status -1.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    return end;
}

std::uint64_t CrashTrialSeed(const char* series) {
    std::uint64_t seed;
    if (const char* given = std::getenv("PATHMERE_CRASH_SEED"))
        seed = std::strtoull(given, nullptr, 10);
    else
        seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    std::cout << series << ": seed " << seed << " (PATHMERE_CRASH_SEED=" << seed
              << " runs this series again)" << std::endl;
    return seed;
}

} // namespace testing_support
