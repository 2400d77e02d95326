#include "platform/kernel/profile_api.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/host/unique_fd.h"
#include "platform/kernel/file_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::EqualsNoCase;
using platform::TrimWide;
using platform::UniqueFd;

enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

// One line of the file as it is stored, and as text. Lines the caller does not change
// are written back from `body` and `eol`, so they keep every byte.
struct Line {
    std::string body;  // without the line ending
    std::string eol;   // empty, LF or CR LF, in the file's encoding
    std::wstring text; // body decoded
};

struct IniFile {
    Encoding encoding = Encoding::Ansi;
    std::string bom;
    std::vector<Line> lines;
};

// What a line means to the profile functions.
struct Entry {
    enum Kind { Other, Section, Key } kind = Other;
    std::wstring name;
    std::optional<std::wstring> value; // a key line without '=' has none
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// The Windows API serialises profile access; a read-modify-write must not interleave
// with another one on the same file.
std::mutex profileMutex;

size_t UnitSize(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1;
}

std::string EncodeText(std::wstring_view text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return platform::WideToUtf8(text);
    case Encoding::Utf16Le:
        return platform::WideToUtf16Le(text);
    case Encoding::Utf16Be:
        return platform::EncodeCodePage(text, 1201);
    case Encoding::Ansi:
        break;
    }
    return platform::WideToAnsi(text);
}

std::wstring DecodeText(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return platform::Utf8ToWide(bytes);
    case Encoding::Utf16Le:
        return platform::Utf16LeToWide(bytes);
    case Encoding::Utf16Be:
        return platform::DecodeCodePage(bytes, 1201);
    case Encoding::Ansi:
        break;
    }
    return platform::AnsiToWide(bytes);
}

// An ASCII character as one code unit of the file's encoding; every ANSI code page
// keeps ASCII as it is.
std::string AsciiUnit(char c, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16Le:
        return {c, '\0'};
    case Encoding::Utf16Be:
        return {'\0', c};
    default:
        return {c};
    }
}

// Where the ASCII character `c` first stands in `bytes` as a whole code unit. Line ends
// and '=' lie below the trail-byte ranges of the double-byte code pages, so a byte match
// is a character match there.
size_t FindUnit(std::string_view bytes, char c, Encoding encoding, size_t from = 0) {
    std::string unit = AsciiUnit(c, encoding);
    for (size_t i = from; i + unit.size() <= bytes.size(); i += unit.size()) {
        if (bytes.compare(i, unit.size(), unit) == 0)
            return i;
    }
    return std::string_view::npos;
}

std::string NewlineBytes(Encoding encoding) {
    return AsciiUnit('\r', encoding) + AsciiUnit('\n', encoding);
}

IniFile ParseFile(std::string_view bytes) {
    IniFile file;
    for (auto [bom, encoding] :
         {std::pair{kUtf8Bom, Encoding::Utf8}, std::pair{kUtf16LeBom, Encoding::Utf16Le},
          std::pair{kUtf16BeBom, Encoding::Utf16Be}}) {
        if (bytes.starts_with(bom)) {
            file.encoding = encoding;
            file.bom = bom;
            bytes.remove_prefix(bom.size());
            break;
        }
    }
    const std::string lf = AsciiUnit('\n', file.encoding);
    const std::string cr = AsciiUnit('\r', file.encoding);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = FindUnit(bytes, '\n', file.encoding, start);
        Line line;
        if (end == std::string_view::npos) {
            line.body = bytes.substr(start);
            start = bytes.size();
        } else {
            line.body = bytes.substr(start, end - start);
            line.eol = lf;
            start = end + lf.size();
            if (line.body.ends_with(cr)) {
                line.body.resize(line.body.size() - cr.size());
                line.eol = cr + lf;
            }
        }
        line.text = DecodeText(line.body, file.encoding);
        file.lines.push_back(std::move(line));
    }
    return file;
}

std::string SerializeFile(const IniFile& file) {
    std::string bytes = file.bom;
    for (const Line& line : file.lines)
        bytes += line.body + line.eol;
    return bytes;
}

std::wstring Unquote(std::wstring_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == L'"' || value.front() == L'\''))
        value = value.substr(1, value.size() - 2);
    return std::wstring(value);
}

Entry Classify(std::wstring_view text) {
    std::wstring_view trimmed = TrimWide(text);
    if (trimmed.empty() || trimmed.front() == L';')
        return {};
    if (trimmed.front() == L'[') {
        size_t close = trimmed.find(L']');
        if (close != std::wstring_view::npos)
            return {Entry::Section, std::wstring(TrimWide(trimmed.substr(1, close - 1))), {}};
    }
    size_t equals = trimmed.find(L'=');
    if (equals == std::wstring_view::npos)
        return {Entry::Key, std::wstring(trimmed), {}};
    return {Entry::Key, std::wstring(TrimWide(trimmed.substr(0, equals))),
            Unquote(TrimWide(trimmed.substr(equals + 1)))};
}

struct SectionRange {
    size_t header; // index of the "[name]" line
    size_t end;    // one past the section's last line
};

// Every section of this name, in file order.
std::vector<SectionRange> FindSections(const IniFile& file, std::wstring_view name) {
    std::vector<SectionRange> sections;
    for (size_t i = 0; i < file.lines.size(); ++i) {
        Entry entry = Classify(file.lines[i].text);
        if (entry.kind != Entry::Section)
            continue;
        if (!sections.empty() && sections.back().end == file.lines.size())
            sections.back().end = i;
        if (EqualsNoCase(entry.name, name))
            sections.push_back({i, file.lines.size()});
    }
    return sections;
}

// Visits every key line of every section of this name, in file order.
template <class Visit>
void ForEachKey(const IniFile& file, std::wstring_view section, Visit visit) {
    for (SectionRange range : FindSections(file, section)) {
        for (size_t i = range.header + 1; i < range.end; ++i) {
            Entry entry = Classify(file.lines[i].text);
            if (entry.kind == Entry::Key)
                visit(i, entry);
        }
    }
}

// The lines holding this key, in file order: the first is the one that counts.
std::vector<size_t> FindKeyLines(const IniFile& file, std::wstring_view section,
                                 std::wstring_view key) {
    std::vector<size_t> found;
    ForEachKey(file, section, [&](size_t line, const Entry& entry) {
        if (EqualsNoCase(entry.name, key))
            found.push_back(line);
    });
    return found;
}

void AddUnique(std::vector<std::wstring>& names, std::wstring name) {
    if (name.empty())
        return; // an empty name would end the list early
    for (const std::wstring& known : names) {
        if (EqualsNoCase(known, name))
            return;
    }
    names.push_back(std::move(name));
}

std::vector<std::wstring> SectionNames(const IniFile& file) {
    std::vector<std::wstring> names;
    for (const Line& line : file.lines) {
        Entry entry = Classify(line.text);
        if (entry.kind == Entry::Section)
            AddUnique(names, std::move(entry.name));
    }
    return names;
}

std::vector<std::wstring> KeyNames(const IniFile& file, std::wstring_view section) {
    std::vector<std::wstring> names;
    ForEachKey(file, section,
               [&](size_t, Entry& entry) { AddUnique(names, std::move(entry.name)); });
    return names;
}

DWORD CopyString(std::wstring_view text, LPWSTR buffer, DWORD size) {
    size_t count = std::min<size_t>(text.size(), size - 1);
    text.copy(buffer, count);
    buffer[count] = L'\0';
    return static_cast<DWORD>(count);
}

// A list of null-terminated names ended by an extra null. One that does not fit is cut
// and still ends with two nulls, and the result is then size - 2, as Windows reports it.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
    std::wstring list;
    for (const std::wstring& name : names)
        list += name + L'\0';
    if (list.empty())
        list = L'\0';
    if (list.size() < size) {
        list.copy(buffer, list.size());
        buffer[list.size()] = L'\0';
        return static_cast<DWORD>(names.empty() ? 0 : list.size());
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    list.copy(buffer, size - 2);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

bool IsBareName(std::wstring_view name) {
    return name.find_first_of(L"\\/") == std::wstring_view::npos &&
           !(name.size() >= 2 && name[1] == L':');
}

std::optional<std::string> HostPathOf(LPCWSTR fileName) {
    // Windows falls back to win.ini when no file is named.
    std::wstring name = fileName ? fileName : L"win.ini";
    if (IsBareName(name))
        name = L"C:\\windows\\" + name;
    return platform::WindowsToHostPath(name);
}

// Reads the whole file; returns 0 or the errno of the failure. Only a regular file is
// read: a FIFO would wait for a writer and a device may never end. A file larger than
// platform::kMaxProfileFileSize is refused with ENOMEM rather than held in memory.
int ReadHostFile(const std::string& path, std::string& bytes) {
    // O_NONBLOCK lets a FIFO open without a writer, so that it can be refused.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0)
        return errno;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    if (static_cast<std::uintmax_t>(info.st_size) > platform::kMaxProfileFileSize)
        return ENOMEM;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t count = read(fd.Get(), chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return 0;
        // The size can grow while the file is read, or be unknown to stat.
        if (bytes.size() + static_cast<size_t>(count) > platform::kMaxProfileFileSize)
            return ENOMEM;
        bytes.append(chunk, static_cast<size_t>(count));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

std::optional<IniFile> LoadProfile(LPCWSTR fileName) {
    std::optional<std::string> path = HostPathOf(fileName);
    std::string bytes;
    if (!path || ReadHostFile(*path, bytes) != 0)
        return std::nullopt;
    return ParseFile(bytes);
}

std::optional<std::wstring> FindValue(const IniFile& file, std::wstring_view section,
                                      std::wstring_view key) {
    std::vector<size_t> lines = FindKeyLines(file, section, key);
    if (lines.empty())
        return std::nullopt;
    return Classify(file.lines[lines.front()].text).value;
}

std::wstring DefaultValue(LPCWSTR defaultValue) {
    std::wstring_view text = defaultValue ? defaultValue : L"";
    while (!text.empty() && text.back() == L' ')
        text.remove_suffix(1);
    return std::wstring(text);
}

Line NewLine(const std::wstring& text, Encoding encoding) {
    return {EncodeText(text, encoding), NewlineBytes(encoding), text};
}

void EndWithNewline(Line& line, Encoding encoding) {
    if (!line.eol.empty())
        return;
    // A UTF-16 file cut one byte short ends in half a unit that no reader sees; kept, it
    // would put every line written after it half a unit off.
    line.body.resize(line.body.size() - line.body.size() % UnitSize(encoding));
    line.eol = NewlineBytes(encoding);
}

// Puts the new value after the line's '=', keeping every byte before it.
bool ReplaceValue(Line& line, std::wstring_view value, Encoding encoding) {
    std::string body = line.body;
    size_t equals = FindUnit(body, '=', encoding);
    if (equals == std::string::npos)
        body += AsciiUnit('=', encoding);
    else
        body.resize(equals + UnitSize(encoding));
    body += EncodeText(value, encoding);
    if (body == line.body)
        return false;
    line.body = std::move(body);
    line.text = DecodeText(line.body, encoding);
    return true;
}

// Applies one WritePrivateProfileStringW call; tells whether the file changed.
bool ApplyWrite(IniFile& file, std::wstring_view section, LPCWSTR key, LPCWSTR value) {
    auto& lines = file.lines;
    std::vector<SectionRange> sections = FindSections(file, section);
    if (!key || !value) {
        std::vector<size_t> doomed;
        if (!key) {
            for (SectionRange range : sections) {
                for (size_t i = range.header; i < range.end; ++i)
                    doomed.push_back(i);
            }
        } else {
            doomed = FindKeyLines(file, section, key);
        }
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
        return !doomed.empty();
    }
    if (std::vector<size_t> found = FindKeyLines(file, section, key); !found.empty())
        return ReplaceValue(lines[found.front()], value, file.encoding);
    Line entry = NewLine(std::wstring(key) + L"=" + value, file.encoding);
    if (sections.empty()) {
        if (!lines.empty())
            EndWithNewline(lines.back(), file.encoding);
        lines.push_back(NewLine(L"[" + std::wstring(section) + L"]", file.encoding));
        lines.push_back(std::move(entry));
        return true;
    }
    size_t last = sections.front().header;
    for (size_t i = last + 1; i < sections.front().end; ++i) {
        if (!TrimWide(lines[i].text).empty())
            last = i;
    }
    EndWithNewline(lines[last], file.encoding);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(entry));
    return true;
}

} // namespace

namespace platform {

namespace {

// The file that a replacement of `path` replaces: a link at the path is followed.
std::string ReplacedFile(const std::string& path) {
    struct stat info {};
    char resolved[PATH_MAX];
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

std::string FolderOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash + 1);
}

// A replacement's new content goes to "<name>.tmp-<pid>-<n>" beside the file; what a
// writer that was killed left there is removed by the next one.
void RemoveReplacementsOfDeadWriters(const std::string& file) {
    size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    RemoveTemporariesOfDeadProcesses(FolderOf(file), name + ".tmp-");
}

} // namespace

BOOL ReplaceHostFile(const std::string& path, const std::string& bytes) {
    std::string target = ReplacedFile(path);
    struct stat info {};
    bool existed = stat(target.c_str(), &info) == 0;
    if (existed && (info.st_mode & S_IWUSR) == 0)
        return platform::FailWith(ERROR_ACCESS_DENIED); // a read-only file

    std::string folder = FolderOf(target);
    RemoveReplacementsOfDeadWriters(target);
    platform::FolderChange change(target);
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    do {
        temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0)
        return platform::FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                  : platform::Win32ErrorFromErrno(errno));
    UniqueFd file(fd);
    bool written = WriteAll(fd, bytes) && (!existed || fchmod(fd, info.st_mode & 07777) == 0) &&
                   fsync(fd) == 0 && file.Close() && rename(temp.c_str(), target.c_str()) == 0;
    if (!written) {
        int error = errno;
        unlink(temp.c_str());
        return platform::FailWith(platform::Win32ErrorFromErrno(error));
    }
    change.Added();
    UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() >= 0)
        fsync(folderFd.Get()); // makes the rename itself durable; best effort
    return TRUE;
}

} // namespace platform

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                               LPWSTR returnedString, DWORD size, LPCWSTR fileName) {
    if (!returnedString || size == 0)
        return 0;
    std::lock_guard lock(profileMutex);
    std::optional<IniFile> file = LoadProfile(fileName);
    if (!file)
        SetLastError(ERROR_FILE_NOT_FOUND);
    if (!appName)
        return CopyList(file ? SectionNames(*file) : std::vector<std::wstring>{}, returnedString,
                        size);
    std::wstring_view section = TrimWide(appName);
    if (file && !keyName) {
        std::vector<std::wstring> keys = KeyNames(*file, section);
        if (!keys.empty())
            return CopyList(keys, returnedString, size);
    } else if (file && keyName) {
        if (auto value = FindValue(*file, section, TrimWide(keyName)))
            return CopyString(*value, returnedString, size);
    }
    return CopyString(DefaultValue(defaultValue), returnedString, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName) {
    if (!appName)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(profileMutex);
    std::optional<std::string> path = HostPathOf(fileName);
    if (!path)
        return FALSE;
    std::string bytes;
    if (int error = ReadHostFile(*path, bytes); error != 0 && error != ENOENT)
        return platform::FailWith(platform::Win32ErrorFromErrno(error));
    IniFile file = ParseFile(bytes);
    std::wstring key = keyName ? std::wstring(TrimWide(keyName)) : std::wstring();
    if (!ApplyWrite(file, TrimWide(appName), keyName ? key.c_str() : nullptr, value)) {
        // Nothing to write; what a killed writer of the file left goes all the same.
        platform::RemoveReplacementsOfDeadWriters(platform::ReplacedFile(*path));
        return TRUE;
    }
    return platform::ReplaceHostFile(*path, SerializeFile(file));
}
