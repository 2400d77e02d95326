// A program started beside the test and, for crash trials, killed at a chosen moment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

struct ChildEnd {
    bool killed = false; // SIGKILL ended it before it ended by itself
    int status = -1;     // the exit status when it exited, else -1
};

// This process's environment as "NAME=value" entries, without the variables named in
// `removed`, and with each of `set` ("NAME=value") in place of the variable of its name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& removed = {});

// Pointers to `words` followed by a null one, as exec and posix_spawn take them.
std::vector<char*> ExecList(const std::vector<std::string>& words);

// Runs `arguments` (the program first) in `folder`, with this process's environment and
// the variables `set` ("NAME=value"); standard output and error go to the file
// `outputFile`. The child is killed and waited for on destruction if nobody waited for it.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::string& folder,
                 const std::string& outputFile, const std::vector<std::string>& set = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    // Waits `delay`, sends SIGKILL when it still runs, and reaps it.
    ChildEnd KillAfter(std::chrono::microseconds delay);
    ChildEnd Wait();

private:
    pid_t pid = -1;
};

// The seed of a series of crash trials: $PATHMERE_CRASH_SEED when set, so that a failing
// series can be run again as it was, else a fresh one. It is printed either way.
std::uint64_t CrashTrialSeed(const char* series);

// How long one uninterrupted run of `run` takes, the longest of a few.
template <typename Run> std::chrono::microseconds MeasureRun(Run run, int times = 3) {
    std::chrono::microseconds longest{0};
    for (int i = 0; i < times; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    return longest;
}

// A moment to kill at, anywhere from the start to a little past the end of a run that
// takes `span`, so that some trials also end by themselves.
inline std::chrono::microseconds RandomMoment(std::mt19937_64& random,
                                              std::chrono::microseconds span) {
    std::uniform_int_distribution<std::int64_t> pick(0, span.count() * 11 / 10);
    return std::chrono::microseconds(pick(random));
}

// True in a build with AddressSanitizer, whose programs run several times slower.
constexpr bool kSanitizedBuild =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

} // namespace testing_support
