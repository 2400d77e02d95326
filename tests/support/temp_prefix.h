// A real prefix in a fresh temporary folder for the length of one test.
#pragma once

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testing_support {

// Makes a temporary folder and removes it, with everything in it, on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};

// Points PATHMERE_PREFIX at a prefix and PATHMERE_WINARCH at an architecture ("win32" or
// "win64"; null leaves the variable as it is, so that the prefix's record or the host
// decides) and makes that prefix the current one; the desktop bridge is off meanwhile
// (PATHMERE_DESKTOP=0) and XDG_STATE_HOME is a temporary folder. On destruction the prefix is
// forgotten and the variables are as they were before.
class ScopedPrefix {
public:
    explicit ScopedPrefix(const std::string& root, const char* arch = nullptr);
    ~ScopedPrefix();
    ScopedPrefix(const ScopedPrefix&) = delete;
    ScopedPrefix& operator=(const ScopedPrefix&) = delete;

    // Another prefix, made when new, or the same one opened again as another architecture:
    // the environment's architecture overrides what an existing prefix recorded.
    void Use(const std::string& root, const char* arch);

private:
    ScopedEnv prefix{"PATHMERE_PREFIX"};
    ScopedEnv winArch{"PATHMERE_WINARCH"};
    // Links saved into a test's prefix must not reach the desktop of whoever runs the tests.
    ScopedEnv desktopBridge{"PATHMERE_DESKTOP", "0"};
    // The installer's registry journal, which the desktop switch leaves on, goes to a
    // scratch state folder.
    TempDir stateFolder;
    ScopedEnv stateHome{"XDG_STATE_HOME", stateFolder.Path()};
};

// A new prefix under a temporary folder, current for the length of each test, of the
// architecture the fixture names (none: the environment's or the host's); the environment
// and the current prefix are restored afterwards.
class TempPrefixTest : public ::testing::Test {
protected:
    explicit TempPrefixTest(const char* arch = nullptr) : startArch(arch) {}
    void SetUp() override;
    void TearDown() override;

    // The prefix's root (host path) and the host path of its drive C.
    std::string Root() const { return folder.Path() + "/prefix"; }
    std::string DriveC() const { return Root() + "/drive_c"; }

    // The same prefix opened again as "win32" or "win64".
    void UseArch(const char* arch) { current->Use(Root(), arch); }
    // Another prefix at the host path `root`, made when new, current from now on.
    void UsePrefix(const std::string& root, const char* arch) { current->Use(root, arch); }

    // The host path of a Windows path in the current prefix; empty when it maps nowhere.
    static std::string Host(const std::wstring& windowsPath);

    TempDir folder;

private:
    const char* startArch;
    std::optional<ScopedPrefix> current;
};

// Small file helpers on host paths, for setting up and checking fixtures.
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
bool HostPathExists(const std::string& path);

} // namespace testing_support
