// Writes INI values in a loop for the crash trials, which kill it at random moments:
//
//   ini_writer <windows-file> <first> <count> <keys>
//
// Write i sets key "k<i % keys>" of section "s<i % keys % 2>" to IniTrialValue(i); each
// write that returned is reported on standard output as "<i>\n", so the test knows which
// value each key may hold when the writer dies.
#include "platform/host/text_encoding.h"
#include "platform/kernel/profile_api.h"
#include "support/ini_trial.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::wstring file = platform::Utf8ToWide(argv[1]);
    const long first = std::atol(argv[2]);
    const long count = std::atol(argv[3]);
    const long keys = std::atol(argv[4]);
    if (keys <= 0)
        return 2;
    for (long i = first; i < first + count; ++i) {
        const testing_support::IniTrialKey key = testing_support::IniTrialKeyOf(i, keys);
        if (!WritePrivateProfileStringW(key.section.c_str(), key.name.c_str(),
                                        testing_support::IniTrialValue(i).c_str(), file.c_str()))
            return 1;
        const std::string done = std::to_string(i) + "\n";
        if (write(STDOUT_FILENO, done.data(), done.size()) != static_cast<ssize_t>(done.size()))
            return 1;
    }
    return 0;
}
