#include "buildpackage/pathmere/install_script.h"

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/registry_journal.h"
#include "buildpackage/pathmere/runtime_installer.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pathmere {
namespace {

struct FileCloser {
    void operator()(HANDLE file) const { CloseHandle(file); }
};

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> ReadScriptFile(const std::wstring& path) {
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::unique_ptr<void, FileCloser> file(opened);
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// The file's lines as text mode reads them: Ctrl-Z ends the text, CR LF is a line end,
// and a line's text ends at a NUL byte as any C string does.
std::vector<std::string> TextLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line.substr(0, line.find('\0')));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

// Trimmed byte by byte with the wide white-space test, then decoded.
std::wstring NormaliseLine(std::string_view line) {
    auto space = [](char c) { return platform::IsWideSpace(static_cast<unsigned char>(c)); };
    while (!line.empty() && space(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && space(line.back()))
        line.remove_suffix(1);
    return platform::AnsiToWide(line);
}

std::wstring CommandWord(const std::wstring& line) {
    if (!line.empty() && line.front() == L';')
        return L";";
    return line.substr(0, line.find(L' '));
}

// The texts between pairs of quotes; a quote left open adds one empty argument and ends
// the list.
std::vector<std::wstring> QuotedArguments(const std::wstring& line) {
    std::vector<std::wstring> arguments;
    for (std::size_t open = line.find(L'"'); open != std::wstring::npos;) {
        std::size_t close = line.find(L'"', open + 1);
        if (close == std::wstring::npos) {
            arguments.emplace_back();
            break;
        }
        arguments.push_back(line.substr(open + 1, close - open - 1));
        open = line.find(L'"', close + 1);
    }
    return arguments;
}

// The first root key word found anywhere in the line decides, in this order.
struct RegistryRoot {
    const wchar_t* name;
    HKEY key;
};

std::optional<RegistryRoot> RootKeyOfLine(const std::wstring& line) {
    static const RegistryRoot roots[] = {
        {L"HKCR", HKEY_CLASSES_ROOT},     {L"HKLM", HKEY_LOCAL_MACHINE},
        {L"HKCU", HKEY_CURRENT_USER},     {L"HKU", HKEY_USERS},
        {L"HKCC", HKEY_CURRENT_CONFIG},   {L"HKDD", HKEY_DYN_DATA},
        {L"HKPD", HKEY_PERFORMANCE_DATA},
    };
    for (const RegistryRoot& root : roots) {
        if (line.find(root.name) != std::wstring::npos)
            return root;
    }
    return std::nullopt;
}

// Replaces every occurrence; the text put in is not searched again, so a value that holds
// its own name cannot make this run forever.
void ReplaceAll(std::wstring& text, const std::wstring& name, const std::wstring& value) {
    if (name.empty())
        return;
    for (std::size_t at = text.find(name); at != std::wstring::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

bool Holds(std::wstring_view text, const std::wstring& name) {
    return !name.empty() && text.find(name) != std::wstring_view::npos;
}

std::vector<std::wstring_view> PathComponents(std::wstring_view text) {
    std::vector<std::wstring_view> components;
    for (std::size_t slash; (slash = text.find(L'\\')) != std::wstring_view::npos;
         text.remove_prefix(slash + 1))
        components.push_back(text.substr(0, slash));
    components.push_back(text);
    return components;
}

void ReplaceBuiltInFolder(std::wstring& text) {
    if (Holds(text, L"$DESKTOP"))
        ReplaceAll(text, L"$DESKTOP", GetSpecialFolderPath(CSIDL_DESKTOP));
    else if (Holds(text, L"$QUICKLAUNCH"))
        ReplaceAll(text, L"$QUICKLAUNCH",
                   GetSpecialFolderPath(CSIDL_APPDATA) +
                       L"\\Microsoft\\Internet Explorer\\Quick Launch");
    else if (Holds(text, L"$SMPROGRAMS"))
        ReplaceAll(text, L"$SMPROGRAMS", GetSpecialFolderPath(CSIDL_COMMON_STARTMENU) + L"\\程序");
}

void RunCommand(CPathmereWnd& window, const std::wstring& command, const std::wstring& line) {
    static const wchar_t* const commands[] = {L"CreateDirectory", L"CreateShortCut", L"WriteRegStr",
                                              L"Exec", L"ExecWait"};
    bool known = false;
    for (const wchar_t* name : commands)
        known = known || command == name;
    if (!known)
        return; // ";", "Post" and unknown words do nothing
    std::vector<std::wstring> arguments = QuotedArguments(line);
    for (std::wstring& argument : arguments)
        ExpandScriptVariables(window, argument);
    // A line with fewer arguments than its command reads takes the missing ones as empty.
    arguments.resize(std::max<std::size_t>(arguments.size(), 5));
    const std::vector<std::wstring>& a = arguments;

    if (command == L"CreateDirectory") {
        CreateDirectoryTree(a[0]);
        window.AddUninstallItem(a[0], 6);
    } else if (command == L"CreateShortCut") {
        // A silent install leaves the user's desktop alone.
        if (IsSilentMode() && line.find(L"$DESKTOP") != std::wstring::npos)
            return;
        CreateShellLink(a[1], a[0], a[3].c_str(), a[2]);
        window.AddUninstallItem(a[0], 3);
    } else if (command == L"WriteRegStr") {
        if (std::optional<RegistryRoot> root = RootKeyOfLine(line)) {
            RegistryStringCreation creation;
            WriteRegistryStringIfAbsent(root->key, a[0], a[1], a[2], &creation);
            // Only what the install made is the uninstaller's to take away.
            if (creation.valueCreated) {
                const std::vector<std::wstring> levels = RegistryKeyLevels(a[0]);
                window.createdRegistryValues.push_back(
                    {root->name, JoinRegistryKeyLevels(levels, levels.size()), a[1],
                     creation.keyLevelsCreated});
            }
        }
    } else if (command == L"Exec") {
        ShellExecuteW(nullptr, L"open", a[0].c_str(), a[1].c_str(), L"", SW_SHOW);
    } else {
        RunRuntimeInstaller(window, a[0], a[1], a[2], a[3], a[4]);
    }
}

} // namespace

void RunInstallScript(CPathmereWnd& window, const std::wstring& path) {
    std::optional<std::string> bytes = ReadScriptFile(path);
    if (!bytes)
        return;
    bool inSection = false;
    for (const std::string& raw : TextLines(*bytes)) {
        const std::wstring line = NormaliseLine(raw);
        const std::wstring command = CommandWord(line);
        if (command == L"inSection") {
            if (inSection)
                return; // only the first section runs
            inSection = true;
        } else if (inSection) {
            RunCommand(window, command, line);
        }
    }
}

void SetScriptVariable(CPathmereWnd& window, const std::wstring& name, const std::wstring& value) {
    for (stVartg& variable : window.scriptVariables) {
        if (variable.name == name) {
            variable.value = value;
            return;
        }
    }
    window.scriptVariables.push_back({name, value});
}

void ExpandScriptVariables(const CPathmereWnd& window, std::wstring& text) {
    if (text.empty())
        return;
    ReplaceBuiltInFolder(text);
    // Where a variable stands is judged on the text as it is now, before any replacement.
    const std::wstring before = text;
    const std::vector<std::wstring_view> components = PathComponents(before);
    const std::vector<stVartg>& variables = window.scriptVariables;
    for (std::size_t i = 1; i + 1 < components.size(); ++i) {
        for (const stVartg& variable : variables) {
            if (Holds(components[i], variable.name)) {
                ReplaceAll(text, variable.name, variable.value);
                break;
            }
        }
    }
    const std::wstring_view first = components.front();
    const std::wstring_view last = components.back();
    int replaced = 0;
    for (const stVartg& variable : variables) {
        if (Holds(first, variable.name) || Holds(last, variable.name)) {
            ReplaceAll(text, variable.name, variable.value);
            if (++replaced == 2)
                break;
        }
    }
}

} // namespace pathmere
