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

constexpr const char* kOptionVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};

// The options of the variable `name`: those this process was given, then the report files.
std::string ReportOptions(const char* name, const std::string& folder) {
    // A later option wins. The list of suppressions used, which a clean run prints too,
    // stays out of the reports.
    const char* given = std::getenv(name);
    const std::string kept = given && *given ? std::string(given) + ":" : "";
    return kept + "log_path=" + folder + "/" + kReportName + ":print_suppressions=0";
}

} // namespace

std::string SanitizerReportEnvironment(const std::string& folder) {
    std::string assignments;
    for (const char* name : kOptionVariables)
        assignments += std::string(name) + "=" + ShellQuote(ReportOptions(name, folder)) + " ";
    return assignments;
}

std::vector<std::string> SanitizerReportVariables(const std::string& folder) {
    std::vector<std::string> variables;
    for (const char* name : kOptionVariables)
        variables.push_back(std::string(name) + "=" + ReportOptions(name, folder));
    return variables;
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
