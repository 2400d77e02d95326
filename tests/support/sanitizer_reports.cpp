#include "support/sanitizer_reports.h"

#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace testing_support {
namespace {

constexpr char kReportName[] = "sanitizer-report"; // each program adds ".<pid>"

} // namespace

std::string SanitizerReportEnvironment(const std::string& folder) {
    std::string assignments;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        // A later option wins. The list of suppressions used, which a clean run prints
        // too, stays out of the reports.
        const char* given = std::getenv(name);
        const std::string kept = given && *given ? std::string(given) + ":" : "";
        const std::string options =
            kept + "log_path=" + folder + "/" + kReportName + ":print_suppressions=0";
        assignments += std::string(name) + "=" + ShellQuote(options) + " ";
    }
    return assignments;
}

std::string ReadSanitizerReports(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(kReportName))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string reports;
    for (const auto& file : files)
        reports += "--- " + file.string() + "\n" + ReadHostFile(file.string());
    return reports;
}

} // namespace testing_support
