// The package search on folder trees that the input describes: folders, files, marker
// files, links and FIFOs with odd, Chinese and long names, built under the executable's
// folder C:\Pkg\ in a throwaway prefix and taken down after each input. Whatever the tree,
// the search ends, and what it finds is a marker file inside the tree, no deeper than it
// looks, whose folder is the package folder.
#include "fuzz_sandbox.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::wstring kExeFolder = L"C:\\Pkg\\";
constexpr char kMarker[] = "[info]\r\nmark=1\r\nname=fuzz\r\n";
constexpr int kMaxEntries = 48;
// Links to folders are entered as folders, so that each one multiplies the folders the
// search lists; a few keep each input fast.
constexpr int kMaxLinks = 3;
constexpr std::size_t kMaxDepth = 6; // the search enters three levels

std::string driveC;
std::string treeRoot; // host path of C:\Pkg
std::unique_ptr<pathmere::CPathmereWnd> window;

// Names the input picks by number: those the package uses, and hostile ones.
const std::vector<std::string>& NameBook() {
    static const std::vector<std::string> names = [] {
        std::string chinese;
        for (int i = 0; i < 85; ++i)
            chinese += "名"; // 255 bytes
        return std::vector<std::string>{
            "data",
            "m.dat",
            "game.dat",
            "gametarvel.dat",
            "#MORLAN#",
            "setup",
            "install.qz",
            "GAME.DAT",
            "中文目录",
            "存档.dat",
            "游戏🎮.dat",
            chinese,
            std::string(251, 'a') + ".dat",
            std::string(255, 'd'),
            "..\\x.dat",
            "a\\b.dat",
            "..\\..",
            "*.dat",
            "?",
            "m.dat.",
            "m.dat ",
            " .dat",
            "x:y.dat",
            "\xFF\xFE.dat",
            "\xE4\xB8.dat", // a character cut short
            "dat",
            "Data",
            ".hidden.dat",
        };
    }();
    return names;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest(bytes) {}
    bool Empty() const { return rest.empty(); }
    std::uint8_t Byte() {
        if (rest.empty())
            return 0;
        auto byte = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return byte;
    }
    std::string Take(std::size_t count) {
        std::string taken(rest.substr(0, count));
        rest.remove_prefix(taken.size());
        return taken;
    }

    // A name from the book, or up to 95 raw bytes; the host allows neither '/' nor NUL.
    std::string Name() {
        std::uint8_t pick = Byte();
        if (pick < 0xA0)
            return NameBook()[pick % NameBook().size()];
        std::string name = Take(pick - 0xA0u);
        for (char& c : name) {
            if (c == '/' || c == '\0')
                c = '_';
        }
        return name.empty() || name == "." || name == ".." ? "_" : name;
    }

private:
    std::string_view rest;
};

// Makes a new file only: the name may already be a FIFO, which would block the open, or
// a link, which would lead the write elsewhere.
void WriteFile(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    close(fd);
}

// Where a link may point: inside the prefix, or nowhere. `folder` is the link's folder.
std::string LinkTarget(std::uint8_t pick, const std::string& folder) {
    switch (pick % 9) {
    case 0:
        return ".";
    case 1:
        return folder == treeRoot ? "." : "..";
    case 2:
        return treeRoot;
    case 3:
        return driveC;
    case 4:
        return driveC + "/outside/m.dat";
    case 5:
        return driveC + "/outside";
    case 6:
        return "nowhere.dat";
    case 7:
        return "/dev/null";
    default:
        return "m.dat";
    }
}

// Builds the tree the input describes, one operation a step.
void BuildTree(Reader& input) {
    std::vector<std::string> folders{treeRoot};
    int links = 0;
    std::error_code ignored;
    for (int entries = 0; !input.Empty() && entries < kMaxEntries; ++entries) {
        const std::uint8_t operation = input.Byte();
        const std::string& folder = folders.back();
        switch (operation % 8) {
        case 0: { // a folder, entered
            std::string path = folder + "/" + input.Name();
            if (fs::create_directory(path, ignored) && folders.size() < kMaxDepth)
                folders.push_back(path);
            break;
        }
        case 1: // back up one folder
            if (folders.size() > 1)
                folders.pop_back();
            break;
        case 2: { // a file of any content
            std::string path = folder + "/" + input.Name();
            WriteFile(path, input.Take(input.Byte()));
            break;
        }
        case 3: { // a marker file, with more lines after the mark
            std::string path = folder + "/" + input.Name();
            WriteFile(path, kMarker + input.Take(input.Byte()));
            break;
        }
        case 4: { // a link
            std::string path = folder + "/" + input.Name();
            if (++links <= kMaxLinks)
                fs::create_symlink(LinkTarget(input.Byte(), folder), path, ignored);
            break;
        }
        case 5: // a FIFO, which nobody will ever write to
            mkfifo((folder + "/" + input.Name()).c_str(), 0600);
            break;
        case 6: // the package information file
            WriteFile(folder + "/gametarvel.dat", "[main]\r\n" + input.Take(input.Byte()));
            break;
        default: { // a UTF-16 marker file
            std::string path = folder + "/" + input.Name();
            WriteFile(path, platform::WideToUtf16Le(L"\uFEFF[INFO]\r\nMARK=是\r\n"));
            break;
        }
        }
    }
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "package search check failed: %s\n", what);
        std::abort();
    }
}

bool IsMarker(const std::wstring& path) {
    return path.find(L"dat") != std::wstring::npos && !pathmere::ReadPackageMark(path).empty();
}

// The marker file the search must end on when the executable's folder holds one itself:
// the first in the order the host lists the folder, among the names that can be written
// as one component of a Windows path.
std::optional<std::wstring> FirstMarkerBesideTheExecutable() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(treeRoot.c_str()), closedir);
    if (!dir)
        return std::nullopt;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        const std::wstring wide = platform::Utf8ToWide(name);
        if (name == "." || name == ".." || name.find('\\') != std::string::npos ||
            wide.size() >= MAX_PATH)
            continue;
        struct stat info;
        if (stat((treeRoot + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        if (IsMarker(kExeFolder + wide))
            return kExeFolder + wide;
    }
    return std::nullopt;
}

void CheckResult() {
    const std::wstring marker = window->GetMarkerFile();
    const std::wstring folder = window->GetPackageFolder();
    Check(marker.empty() == folder.empty(), "marker file and package folder go together");
    if (std::optional<std::wstring> expected = FirstMarkerBesideTheExecutable();
        expected && marker != *expected) {
        std::fprintf(stderr, "found \"%s\", expected \"%s\"\n",
                     platform::WideToUtf8(marker).c_str(), platform::WideToUtf8(*expected).c_str());
        Check(false, "a marker beside the executable wins, the first listed");
    }
    if (marker.empty())
        return;
    Check(folder == marker.substr(0, marker.rfind(L'\\') + 1), "the folder holds the marker");
    Check(marker.starts_with(kExeFolder), "the marker is found under the executable's folder");
    Check(platform::FullWindowsPath(marker).starts_with(kExeFolder),
          "the marker's path does not lead out of the executable's folder");
    Check(pathmere::GetPathDepth(marker, kExeFolder) <= 3, "no deeper than three levels");
    Check(IsMarker(marker), "the marker file's path holds \"dat\" and the file a mark");
    const pathmere::PackageInfo info = window->GetPackageInfo();
    for (const std::wstring* value :
         {&info.name, &info.GameName, &info.FileName, &info.GameId, &info.ico, &info.CanShu})
        Check(value->size() < 260, "values are cut to the buffer");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    driveC = fuzzing::MakeSandboxPrefix();
    treeRoot = driveC + "/Pkg";
    // Marker files outside the tree, which the search must never end on, one of them in
    // a folder whose name starts as the tree's does.
    for (const char* outside : {"/x.dat", "/m.dat", "/outside/m.dat", "/Pkg2/m.dat"}) {
        fs::create_directories(fs::path(driveC + outside).parent_path());
        WriteFile(driveC + outside, "[info]\r\nmark=outside\r\n");
    }
    // An install folder is given, so that the window starts no search of its own.
    window = std::make_unique<pathmere::CPathmereWnd>(L"C:\\Games\\");
    std::atexit([] { window.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    fs::remove_all(treeRoot, ignored);
    fs::create_directory(treeRoot, ignored);
    Reader input(std::string_view(reinterpret_cast<const char*>(data), size));
    BuildTree(input);

    window->exeFolder = kExeFolder;
    window->StorePackageLocation(L"", L"");
    pathmere::LoadPackageInfo(*window);
    CheckResult();
    fs::remove_all(treeRoot, ignored);
    return 0;
}
