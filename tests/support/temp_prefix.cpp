/*
 * Gives each test a temporary folder, a current prefix chosen through the environment, and small
 * host file helpers. TempDir makes a unique folder with mkdtemp and removes it whole.
 * ScopedPrefix's ScopedEnv members set the variables first; Use then drops the current prefix and
 * opens the new one, so the prefix always matches the environment. TempPrefixTest builds a
 * ScopedPrefix in SetUp and destroys it in TearDown, which forgets the prefix and restores the
 * variables.
 */
#include "support/temp_prefix.h"

#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern needs a writable buffer that
    // it fills in.
    std::string pattern = (fs::temp_directory_path() / "pathmere-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only files and folders made by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped because permissions follows them and would change their targets, which
        // may lie outside the folder.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Errors are collected, not thrown, because a destructor must not fail.
    fs::remove_all(path, ignored);
}

ScopedPrefix::ScopedPrefix(const std::string& root, const char* arch) {
    Use(root, arch);
}

ScopedPrefix::~ScopedPrefix() {
    platform::ResetCurrentPrefix();
}

// With a null arch, PATHMERE_WINARCH keeps whatever an earlier Use set, not necessarily its value
// from before the scope.
void ScopedPrefix::Use(const std::string& root, const char* arch) {
    prefix.Set(root.c_str());
    if (arch)
        winArch.Set(arch);
    platform::ResetCurrentPrefix();
    platform::CurrentPrefix(); // creates it
}

void TempPrefixTest::SetUp() {
    current.emplace(Root(), startArch);
}

void TempPrefixTest::TearDown() {
    current.reset();
}

std::string TempPrefixTest::Host(const std::wstring& windowsPath) {
    // A Windows path that maps to no host path comes back as an empty string.
    return platform::WindowsToHostPath(windowsPath).value_or("");
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // This also catches a file that could not be opened, since the stream is already failed then.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened reads as an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

bool HostPathExists(const std::string& path) {
    std::error_code ignored;
    // symlink_status makes a dangling link count as existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace testing_support
