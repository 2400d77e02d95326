// Sanitizer reports of the programs a test starts. On standard error a report is easily
// lost with output nobody reads, and its exit status can hide behind the status the test
// expects (a leak found at exit, a program that was meant to fail); written to files in a
// folder of the test's own, it is found whatever the program did.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Assignments for the front of a /bin/sh command that send the reports of
// AddressSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer in the command's
// programs to files in `folder`, keeping the options this process was given.
std::string SanitizerReportEnvironment(const std::string& folder);

// The same settings as "NAME=value" entries for the environment of a program started
// without a shell; each replaces the variable of that name in this process's environment.
std::vector<std::string> SanitizerReportVariables(const std::string& folder);

// The reports in `folder`, each after its file's name; empty when there are none.
std::string ReadSanitizerReports(const std::string& folder);

} // namespace testing_support
