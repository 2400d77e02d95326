/*
 * Separates the host's own options from the arguments the program sees. TakeHostOptions scans argv
 * once, may print and end, may place the module in a resolved folder, and stores what remains in
 * leftArguments. ProgramArguments returns that list, so it must run after TakeHostOptions to see
 * the options removed; before then it rereads the raw command line.
 */
#include "platform/host/host_options.h"

#include "platform/host/module.h"
#include "platform/host/text_encoding.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace platform {
namespace {

// Empty until TakeHostOptions finishes without ending the process.
std::optional<std::vector<std::wstring>> leftArguments;

int UsageError(const ProgramIdentity& program, const std::string& problem, bool withUsage) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.name.size()), program.name.data(),
                 problem.c_str());
    if (withUsage)
        std::fwrite(program.usage.data(), 1, program.usage.size(), stderr);
    // Always 2, the usage-error exit status the header promises.
    return 2;
}

// The package folder as an absolute path without links, as a copy placed in it would see
// its own folder; nothing when it is not a folder.
std::optional<std::string> ResolvedFolder(const std::string& folder, std::string& problem) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr),
                                                         &std::free);
    struct stat status;
    // realpath already fails for a missing path, so errno comes either from it or from stat.
    if (!resolved || stat(resolved.get(), &status) != 0) {
        problem = folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        problem = folder + ": " + std::strerror(ENOTDIR);
        return std::nullopt;
    }
    return std::string(resolved.get());
}

} // namespace

std::optional<int> TakeHostOptions(int argc, const char* const* argv,
                                   const ProgramIdentity& program) {
    constexpr std::string_view packageOption = "--package";
    std::vector<std::wstring> left;
    std::optional<std::string> package;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // After "--" every argument is kept, even "--help"; a lone "-" or "-x" is kept too.
        if (optionsEnded || argument.substr(0, 2) != "--") {
            left.push_back(Utf8ToWide(argument));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            std::fwrite(program.usage.data(), 1, program.usage.size(), stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                        static_cast<int>(program.version.size()), program.version.data());
            return 0;
        } else if (argument == packageOption) {
            if (i + 1 == argc)
                return UsageError(program, "option '--package' needs a folder", true);
            package = argv[++i];
        } else if (argument.substr(0, packageOption.size() + 1) == "--package=") {
            package = argument.substr(packageOption.size() + 1);
        } else {
            return UsageError(program, "unknown option '" + std::string(argument) + "'", true);
        }
    }
    if (package) {
        std::string problem;
        std::optional<std::string> folder = ResolvedFolder(*package, problem);
        // A bad folder is reported without the usage text, still with status 2.
        if (!folder)
            return UsageError(program, "--package: " + problem, false);
        PlaceModuleIn(*folder);
    }
    leftArguments = std::move(left);
    return std::nullopt;
}

std::vector<std::wstring> ProgramArguments() {
    if (leftArguments)
        return *leftArguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    // cmdline holds each argument followed by a NUL: "prog\0a b\0" splits into "prog" and "a b",
    // then the program path is dropped, leaving "a b".
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::wstring> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(Utf8ToWide(bytes.substr(start, end - start)));
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

} // namespace platform
