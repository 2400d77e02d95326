#include "buildpackage/pathmere/file_helpers.h"

#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace pathmere {
namespace {

template <BOOL (*Close)(HANDLE)> struct HandleCloser {
    void operator()(HANDLE handle) const { Close(handle); }
};
template <BOOL (*Close)(HANDLE)> using UniqueHandle = std::unique_ptr<void, HandleCloser<Close>>;

// The executable's path as it fits a buffer of `size` characters; a longer path is cut.
std::wstring ModulePath(DWORD size) {
    std::vector<wchar_t> buffer(size, L'\0');
    GetModuleFileNameW(nullptr, buffer.data(), size);
    buffer[size - 1] = L'\0';
    return buffer.data();
}

// A resource's bytes in the image. Read once, they need not stay resident through the rest
// of the install: their pages are let go on every way out.
class ImageResource {
public:
    ImageResource(const std::wstring& type, unsigned short id) {
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type.c_str());
        loaded = LoadResource(nullptr, resource);
        bytes = static_cast<const char*>(LockResource(loaded));
        size = SizeofResource(nullptr, resource);
    }
    ~ImageResource() {
        if (bytes)
            FreeResource(loaded);
    }
    ImageResource(const ImageResource&) = delete;
    ImageResource& operator=(const ImageResource&) = delete;

    HGLOBAL loaded = nullptr;
    const char* bytes = nullptr; // null when there is no such resource
    DWORD size = 0;
};

} // namespace

void GetModuleFilePath(std::wstring& path) {
    path = ModulePath(256);
}

void GetModuleDirectory(std::wstring& directory) {
    std::wstring path = ModulePath(MAX_PATH);
    directory = path.substr(0, path.rfind(L'\\') + 1);
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Not through a search: '?' and '*' in a name would match another folder ("d?r" finds
// "dir"), and a folder of that name would then never be made.
bool DirectoryExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectoryTree(const std::wstring& path) {
    // The common case, a folder an earlier item made, costs one look instead of one a level.
    if (DirectoryExists(path))
        return true;
    // The first component (normally the drive) is never created.
    std::wstring prefix;
    std::wstring rest = path;
    if (std::size_t split = path.find(L'\\'); split != std::wstring::npos) {
        prefix = path.substr(0, split);
        rest = path.substr(split + 1);
    }
    for (std::size_t end; (end = rest.find(L'\\')) != std::wstring::npos; rest.erase(0, end + 1)) {
        prefix += L'\\';
        prefix.append(rest, 0, end);
        if (!DirectoryExists(prefix))
            CreateDirectoryW(prefix.c_str(), nullptr);
    }
    // Results are not looked at: a level that exists or cannot be made is passed over,
    // and after a trailing backslash this call repeats the level just made.
    CreateDirectoryW(path.c_str(), nullptr);
    return true;
}

bool WriteResourceToFile(const std::wstring& file, const std::wstring& type, unsigned short id) {
    const ImageResource resource(type, id);
    if (!resource.bytes)
        return false;
    // The copy puts the file in place in one step, and refuses a file held open without
    // sharing; the temporary file carries our process id so that installers running side
    // by side never write into each other's.
    const std::wstring temporary = file + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    const std::size_t slash = file.rfind(L'\\');
    platform::RemoveTemporariesOfDeadProcesses(file.substr(0, slash + 1),
                                               file.substr(slash + 1) + L".tmp-");
    HANDLE created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool complete;
    {
        UniqueHandle<CloseHandle> output(created);
        complete = WriteFile(output.get(), resource.bytes, resource.size, &written, nullptr) &&
                   written == resource.size;
    }
    complete = complete && CopyFileW(temporary.c_str(), file.c_str(), FALSE);
    DeleteFileW(temporary.c_str());
    return complete;
}

bool FileHoldsResource(const std::wstring& file, const std::wstring& type, unsigned short id) {
    const ImageResource resource(type, id);
    if (!resource.bytes)
        return false;
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    UniqueHandle<CloseHandle> input(opened);
    std::vector<char> buffer(64 * 1024);
    DWORD offset = 0;
    DWORD got = 0;
    bool same = true;
    while (same &&
           ReadFile(input.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got > 0) {
        same = got <= resource.size - offset &&
               std::equal(buffer.begin(), buffer.begin() + got, resource.bytes + offset);
        offset += got;
    }
    return same && offset == resource.size;
}

std::wstring AsPathComponent(const std::wstring& name) {
    std::wstring component = name;
    for (wchar_t& c : component) {
        if (c == L'\\' || c == L'/' || c == L':' || c < 0x20 || c == 0x7F)
            c = L'_';
    }
    if (component.find_first_not_of(L". ") == std::wstring::npos)
        component.clear();
    return component;
}

int GetPathDepth(const std::wstring& path, const std::wstring& root) {
    // Only the root's length counts; the caller guarantees the path lies under it.
    std::wstring relative = path.size() > root.size() ? path.substr(root.size()) : L"";
    std::size_t first = relative.find(L'\\');
    if (first == std::wstring::npos)
        return 0;
    return static_cast<int>(std::count(relative.begin() + first + 1, relative.end(), L'\\'));
}

} // namespace pathmere
