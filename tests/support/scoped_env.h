// An environment variable changed for one scope, for tests of what the code reads from the
// environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Remembers a variable's value and puts it back (or unsets it again) on destruction; the
// variable may be set and unset any number of times in between.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old;
    }
    // Sets the variable at once; null unsets it.
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { Set(value); }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { Set(saved ? saved->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) const { value ? setenv(name, value, 1) : unsetenv(name); }

private:
    const char* name;
    std::optional<std::string> saved;
};

} // namespace testing_support
