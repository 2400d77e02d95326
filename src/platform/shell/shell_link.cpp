/*
 * Serves the shell link object through minimal COM. CoInitialize counts initialisations per
 * thread, and CoCreateInstance hands out a ShellLink, seen as IShellLinkW or IPersistFile, only on
 * an initialised thread. The setters only store strings within the format's limit, and SetPath
 * stores a full Windows path. Save then reads the target's components and volume from the prefix,
 * builds a ShellLinkData, encodes it with WriteShellLink and replaces the host file, so nothing
 * reaches the disk before Save.
 */
#include "platform/shell/shell_link.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/desktop_bridge.h"
#include "platform/shell/link_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

namespace {

// Counted per thread: CoCreateInstance fails with CO_E_NOTINITIALIZED on a thread that has not
// called CoInitialize, even when another thread has.
thread_local unsigned comInitializations = 0;

// A link keeps each string with a 16-bit count of UTF-16 units.
constexpr std::size_t kMaxLinkString = 0xFFFF;

// Each wchar_t above U+FFFF needs a surrogate pair in UTF-16, so two characters, one of them above
// U+FFFF, count as three units.
std::size_t Utf16Length(const std::wstring& text) {
    return text.size() + static_cast<std::size_t>(std::count_if(
                             text.begin(), text.end(), [](wchar_t c) { return c > 0xFFFF; }));
}

// The serial number that identifies a drive's volume in a link: the host device of the
// folder the drive leads to, so that two drives on one host disk share it.
DWORD VolumeSerial(wchar_t letter) {
    std::optional<platform::Drive> drive = platform::FindDrive(letter);
    struct stat info {};
    if (!drive || stat(drive->target.c_str(), &info) != 0)
        return 0;
    // Folds the 64-bit device number into 32 bits by XOR of its halves, so 0x100000002 gives
    // 0x00000003. An unknown drive or a failed stat gives 0.
    auto device = static_cast<std::uint64_t>(info.st_dev);
    return static_cast<DWORD>(device ^ (device >> 32));
}

// One component of the target as the file system shows it, or by its name alone when it
// does not exist (yet).
platform::LinkPathItem DescribeComponent(const std::wstring& path, std::wstring name, bool last,
                                         bool& exists) {
    platform::LinkPathItem item;
    item.name = std::move(name);
    // Before the search, every component but the last is taken for a folder, which is what a
    // missing one keeps.
    item.attributes = last ? 0 : FILE_ATTRIBUTE_DIRECTORY;
    WIN32_FIND_DATAW found{};
    // `exists` arrives false once an earlier component was missing, so nothing below it is
    // searched. A name with * or ? is never searched, since FindFirstFileW would treat it as a
    // pattern and could report another file.
    HANDLE search = exists && item.name.find_first_of(L"*?") == std::wstring::npos
                        ? FindFirstFileW(path.c_str(), &found)
                        : INVALID_HANDLE_VALUE;
    exists = search != INVALID_HANDLE_VALUE;
    if (!exists)
        return item;
    FindClose(search);
    item.name = found.cFileName; // the spelling on disk
    item.attributes = found.dwFileAttributes;
    item.created = found.ftCreationTime;
    item.accessed = found.ftLastAccessTime;
    item.written = found.ftLastWriteTime;
    item.size = found.nFileSizeLow;
    return item;
}

// Everything a link records about its target, read from the prefix when it is saved.
void DescribeTarget(const std::wstring& target, platform::ShellLinkData& link) {
    if (target.empty())
        return;
    link.drive = platform::ToUpperWide(target[0]);
    std::wstring path = target.substr(0, 2);
    bool exists = true;
    // Components begin after the first three characters, the "X:\" of the full path, and empty
    // names from doubled or trailing backslashes are skipped. For "C:\G\game.exe", "G" ends at 4
    // and is not last; "game.exe" ends at 13, the end, and is last.
    for (std::size_t start = 3; start < target.size();) {
        std::size_t end = std::min(target.find(L'\\', start), target.size());
        std::wstring name = target.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        path += L'\\' + name;
        link.items.push_back(
            DescribeComponent(path, std::move(name), start >= target.size(), exists));
    }
    std::wstring root{link.drive, L':', L'\\'};
    UINT type = GetDriveTypeW(root.c_str());
    // A volume is recorded only for a drive of known type, with an empty label; otherwise the link
    // gets no LinkInfo.
    if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR)
        link.volume = platform::LinkVolume{type, VolumeSerial(link.drive), L""};
}

class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        auto* link = static_cast<IShellLinkW*>(this);
        auto* file = static_cast<IPersistFile*>(this);
        return platform::AnswerInterface(iid, object,
                                         {{&IID_IUnknown, link},
                                          {&IID_IShellLinkW, link},
                                          {&IID_IPersist, file},
                                          {&IID_IPersistFile, file}});
    }
    // The count starts at 1, for the reference CoCreateInstance holds while it asks for the
    // interface. The object deletes itself when the last reference goes.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetDescription(LPCWSTR text) override { return Store(description, text); }
    HRESULT SetWorkingDirectory(LPCWSTR text) override { return Store(workingDirectory, text); }
    HRESULT SetArguments(LPCWSTR text) override { return Store(arguments, text); }
    HRESULT SetIconLocation(LPCWSTR path, int index) override {
        HRESULT result = Store(iconLocation, path);
        // The index changes only when the path was accepted, so a path that is too long leaves
        // both as they were.
        if (result == S_OK)
            iconIndex = index;
        return result;
    }
    HRESULT SetPath(LPCWSTR file) override;

    HRESULT GetClassID(CLSID* classId) override {
        if (!classId)
            return E_POINTER;
        *classId = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT Save(LPCWSTR fileName, BOOL remember) override;

private:
    // A null text stores an empty string. A text past 65535 UTF-16 units is refused, and the field
    // keeps its old value.
    static HRESULT Store(std::wstring& field, LPCWSTR text) {
        std::wstring value = text ? text : L"";
        if (Utf16Length(value) > kMaxLinkString)
            return E_INVALIDARG;
        field = std::move(value);
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    std::wstring target;
    std::wstring description;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring iconLocation;
    int iconIndex = 0;
    std::wstring currentFile;
};

HRESULT ShellLink::SetPath(LPCWSTR file) {
    if (!file)
        return E_INVALIDARG;
    // An empty path clears the target, and Save then writes a link without one.
    if (!*file) {
        target.clear();
        return S_OK;
    }
    std::wstring full = platform::FullWindowsPath(file);
    if (full.size() < 3 || Utf16Length(full) > kMaxLinkString)
        return E_INVALIDARG; // only drive paths can be resolved here
    target = std::move(full);
    return S_OK;
}

HRESULT ShellLink::Save(LPCWSTR fileName, BOOL remember) {
    // Without a name, Save uses the file remembered by an earlier Save with `remember`; with
    // neither, it returns E_INVALIDARG.
    std::wstring path = fileName ? platform::FullWindowsPath(fileName) : currentFile;
    if (path.empty())
        return E_INVALIDARG;
    std::optional<std::string> host = platform::WindowsToHostPath(path);
    if (!host)
        return HRESULT_FROM_WIN32(GetLastError());

    platform::ShellLinkData link;
    DescribeTarget(target, link);
    link.description = description;
    // Only a link with a target gets a relative path, taken from the link file's own folder.
    if (link.drive != 0)
        link.relativePath = platform::RelativeLinkPath(path, platform::LinkTargetPath(link));
    link.workingDirectory = workingDirectory;
    link.arguments = arguments;
    link.iconLocation = iconLocation;
    link.iconIndex = iconIndex;
    std::optional<std::string> bytes = platform::WriteShellLink(link);
    if (!bytes) // a size the format cannot record; a wrapped one would corrupt the file
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (!platform::ReplaceHostFile(*host, *bytes))
        return HRESULT_FROM_WIN32(GetLastError());
    platform::NotifyFileEvent(platform::FileEvent::Placed, *host);
    // The name is remembered only after the file has been written.
    if (remember)
        currentFile = std::move(path);
    return S_OK;
}

} // namespace

HRESULT CoInitialize(LPVOID) {
    // The first call on a thread gives S_OK and each later one S_FALSE; CoUninitialize never takes
    // the count below zero.
    return comInitializations++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (comInitializations > 0)
        --comInitializations;
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // `*object` is nulled before any check, so every failure leaves it null. Only an in-process
    // shell link without an outer object is made.
    if (comInitializations == 0)
        return CO_E_NOTINITIALIZED;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC_SERVER) == 0 || !(classId == CLSID_ShellLink))
        return REGDB_E_CLASSNOTREG;
    // Whoever makes shell links gets them mirrored on the desktop, as the shell would show them.
    platform::EnableDesktopBridge();
    auto* link = new ShellLink;
    // If the interface is refused, the Release below drops the count to 0 and deletes the object.
    HRESULT result = link->QueryInterface(iid, object);
    link->Release(); // the caller's reference, if any, keeps it
    return result;
}
