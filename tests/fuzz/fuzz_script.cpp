// The install-script interpreter on any bytes: its lines are read, its arguments' variables
// expanded and its commands run against a throwaway prefix. Folders, links and registry
// strings are made for real and taken away again after each input; programs the script
// names are never started.
#include "fuzz_sandbox.h"

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/install_script.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kScript = L"C:\\Package\\install.qz";
constexpr std::size_t kMaxScript = 64 * 1024;

std::string driveC;
std::string hostScript;
std::vector<std::string> sandboxFolders; // drive C and the folder drive Z: stands for
std::set<std::string> baseline;          // every entry below them before the first input

// A hive file and its text before the first input, written back when an input changed it.
struct SavedHive {
    std::string path;
    std::string text;
    struct stat written;
};
std::vector<SavedHive> hives;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void SaveBaseline() {
    for (const std::string& folder : sandboxFolders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            baseline.insert(entry.path().string());
    }
    const platform::Prefix& prefix = platform::CurrentPrefix();
    for (platform::Hive hive :
         {platform::Hive::Machine, platform::Hive::User, platform::Hive::DefaultUser}) {
        SavedHive saved{prefix.HivePath(hive), "", {}};
        saved.text = ReadAll(saved.path);
        if (stat(saved.path.c_str(), &saved.written) != 0)
            std::abort();
        hives.push_back(std::move(saved));
    }
}

// Removes what the input made: entries that were not there before, and hive changes.
// Only folders of the baseline are walked, so this costs little when little was made.
void RemoveNewEntries(const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (!baseline.contains(path))
            fs::remove_all(path, error);
        else if (it->is_directory(error) && !it->is_symlink(error))
            RemoveNewEntries(path);
    }
}

void RestoreSandbox() {
    for (const std::string& folder : sandboxFolders)
        RemoveNewEntries(folder);
    for (SavedHive& hive : hives) {
        struct stat now;
        if (stat(hive.path.c_str(), &now) == 0 && SameFile(now, hive.written))
            continue;
        WriteAll(hive.path, hive.text);
        if (stat(hive.path.c_str(), &hive.written) != 0)
            std::abort();
    }
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "install script check failed: %s\n", what);
        std::abort();
    }
}

// The variables an install sets, and two that try the expansion: one whose value holds
// its own name, and one that climbs out of the folder it stands in.
void SetVariables(pathmere::CPathmereWnd& window) {
    pathmere::SetScriptVariable(window, L"$INSTDIR", L"C:\\Games\\测试");
    pathmere::SetScriptVariable(window, L"${PRODUCT_ID}", L"1234");
    pathmere::SetScriptVariable(window, L"$LOOP", L"<$LOOP>");
    pathmere::SetScriptVariable(window, L"$UP", L"..\\..\\..");
}

// Text without a '$' names no variable and no built-in folder: expansion leaves it alone.
void CheckExpansion(const pathmere::CPathmereWnd& window, std::string_view bytes) {
    for (int lines = 0; !bytes.empty() && lines < 64; ++lines) {
        std::size_t end = bytes.find('\n');
        std::wstring line = platform::AnsiToWide(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        std::wstring expanded = line;
        pathmere::ExpandScriptVariables(window, expanded);
        if (line.find(L'$') == std::wstring::npos)
            Check(expanded == line, "text without '$' is not changed by expansion");
    }
}

void DrainMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driveC = fuzzing::MakeSandboxPrefix();
    sandboxFolders = {driveC, platform::CurrentPrefix().Root() + "/host_root"};
    hostScript = driveC + "/Package/install.qz";
    fs::create_directories(driveC + "/Package");
    WriteAll(hostScript, "");
    // A window made and gone once, so that whatever the first one leaves behind is part
    // of the baseline and not taken for the first input's doing.
    { pathmere::CPathmereWnd warmUp(L"C:\\Games\\测试"); }
    DrainMessages();
    SaveBaseline();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxScript)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteAll(hostScript, bytes);
    {
        // A fresh window each time: what one input recorded must not shape the next.
        pathmere::CPathmereWnd window(L"C:\\Games\\测试");
        SetVariables(window);
        pathmere::SetSilentMode(size % 2 == 1);
        pathmere::RunInstallScript(window, kScript);

        std::size_t lines = 1;
        for (char c : bytes)
            lines += c == '\n';
        Check(window.uninstallItems.size() <= lines, "at most one uninstall item a line");
        for (const auto& item : window.uninstallItems) {
            Check(!item.Name.empty(), "an uninstall item has a name");
            Check(item.Type == 3 || item.Type == 6, "uninstall items are links and folders");
        }
        CheckExpansion(window, bytes);
    }
    DrainMessages();
    RestoreSandbox();
    return 0;
}
