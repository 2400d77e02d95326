// A real prefix in a fresh temporary folder for the length of one test.
#pragma once

#include <gtest/gtest.h>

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

// Points PATHMERE_PREFIX at a new prefix under a temporary folder and makes it the
// current one; restores the environment and forgets the prefix afterwards.
class TempPrefixTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The prefix's root (host path) and the host path of its drive C.
    std::string Root() const { return folder.Path() + "/prefix"; }
    std::string DriveC() const { return Root() + "/drive_c"; }

    TempDir folder;
};

// Small file helpers on host paths, for setting up and checking fixtures.
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
bool HostPathExists(const std::string& path);

} // namespace testing_support
