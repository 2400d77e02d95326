#include "buildpackage/pathmere/archive_callbacks.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace pathmere {
namespace {

// Attribute bit that marks a Unix mode in the high 16 bits.
constexpr UInt32 kUnixModeInAttributes = 0x8000;
// The Unix mode in the high half of the attributes keeps the POSIX st_mode layout.
constexpr UInt32 kUnixFileTypeMask = 0170000;
constexpr UInt32 kUnixRegularFile = 0100000;

// Diagnostic text goes to standard output, or into `captured` when that is set.
void Print(std::wstring_view text, std::string* captured = nullptr) {
    if (captured)
        captured->append(platform::WideToUtf8(text));
    else
        std::fputs(platform::WideToUtf8(text).c_str(), stdout);
}

HRESULT PasswordOrAbort(bool defined, const std::wstring& password, BSTR* result,
                        std::string* captured = nullptr) {
    if (!defined) {
        Print(L"\nPassword is not defined\n", captured);
        return E_ABORT;
    }
    *result = SysAllocString(password.c_str());
    return *result ? S_OK : E_OUTOFMEMORY;
}

// ".." and the names Windows trims to it (dots and spaces only, two dots or more).
bool IsParentComponent(std::wstring_view component) {
    bool onlyDotsAndSpaces = std::all_of(component.begin(), component.end(),
                                         [](wchar_t c) { return c == L'.' || c == L' '; });
    return onlyDotsAndSpaces && std::count(component.begin(), component.end(), L'.') >= 2;
}

} // namespace

std::wstring ItemPathFromArchive(const wchar_t* path) {
    std::wstring result;
    if (!path)
        return result;
    for (const wchar_t* c = path; *c; ++c) {
        auto unit = static_cast<char32_t>(*c);
        auto next = static_cast<char32_t>(c[1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++c;
        }
        result.push_back(unit == U'/' ? L'\\' : static_cast<wchar_t>(unit));
    }
    return result;
}

bool IsContainedItemPath(const std::wstring& path) {
    if (!path.empty() && path[0] == L'\\')
        return false;
    std::wstring_view rest = path;
    for (;;) {
        std::size_t end = rest.find(L'\\');
        std::wstring_view component = rest.substr(0, end);
        if (component.find(L':') != std::wstring_view::npos || IsParentComponent(component))
            return false;
        if (end == std::wstring_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

HRESULT CArchiveOpenCallback::QueryInterface(REFIID iid, void** object) {
    return AnswerInterface(
        iid, object,
        {{&IID_IUnknown, static_cast<IArchiveOpenCallback*>(this)},
         {&IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}});
}

HRESULT CArchiveOpenCallback::SetTotal(const UInt64*, const UInt64*) {
    return S_OK;
}

HRESULT CArchiveOpenCallback::SetCompleted(const UInt64*, const UInt64*) {
    return S_OK;
}

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* result) {
    return PasswordOrAbort(passwordDefined, password, result);
}

HRESULT CArchiveExtractCallback::QueryInterface(REFIID iid, void** object) {
    return AnswerInterface(
        iid, object,
        {{&IID_IUnknown, static_cast<IArchiveExtractCallback*>(this)},
         {&IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}});
}

void CArchiveExtractCallback::Init(IInArchive* archive, const std::wstring& folder) {
    errorCount = 0;
    readyFolders.clear();
    archiveHandler = archive;
    outputFolder = folder;
    if (outputFolder.empty() || outputFolder.back() != L'\\')
        outputFolder.push_back(L'\\');
}

HRESULT CArchiveExtractCallback::SetTotal(UInt64) {
    return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const UInt64*) {
    return S_OK;
}

HRESULT CArchiveExtractCallback::ReadProperty(UInt32 index, PROPID id, PropVariant& value) {
    value.Clear();
    return archiveHandler->GetProperty(index, id, &value);
}

HRESULT CArchiveExtractCallback::ReadItemProperties(UInt32 index) {
    PropVariant value;
    auto read = [&](PROPID id) { return ReadProperty(index, id, value); };

    if (HRESULT result = read(kpidAttrib); result != S_OK)
        return result;
    if (value.vt != VT_EMPTY && value.vt != VT_UI4)
        return E_FAIL;
    attributesDefined = value.vt == VT_UI4;
    attributes = attributesDefined ? value.ulVal : 0;

    if (HRESULT result = read(kpidIsDir); result != S_OK)
        return result;
    if (value.vt != VT_EMPTY && value.vt != VT_BOOL)
        return E_FAIL;
    isFolder = value.vt == VT_BOOL && value.boolVal != 0;

    if (HRESULT result = read(kpidMTime); result != S_OK)
        return result;
    if (value.vt != VT_EMPTY && value.vt != VT_FILETIME)
        return E_FAIL;
    modificationTimeDefined = value.vt == VT_FILETIME;
    if (modificationTimeDefined)
        modificationTime = value.filetime;

    // Only asked for, as the library expects; the size itself is not needed.
    return read(kpidSize);
}

void CArchiveExtractCallback::RefuseItem() {
    ++errorCount;
    itemRefused = true;
    Write(L"ERROR: Refused item outside the output folder: " + itemPath + L"\n");
}

bool CArchiveExtractCallback::PrepareItemFolder() {
    if (!IsContainedItemPath(itemPath)) {
        RefuseItem();
        return false;
    }
    std::size_t slash = itemPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return true; // the output folder itself, made before the extraction
    // Items come folder by folder, so each folder is checked and made once, not once for
    // every item in it. Nothing an extraction writes is a link, so a folder found sound
    // stays so while it runs.
    std::wstring folder = itemPath.substr(0, slash);
    if (readyFolders.contains(folder))
        return true;
    if (!platform::PathStaysInFolder(outputFolder, outputFolder + folder)) {
        RefuseItem();
        return false;
    }
    CreateDirectoryTree(outputFolder + folder);
    readyFolders.insert(std::move(folder));
    return true;
}

HRESULT CArchiveExtractCallback::GetStream(UInt32 index, ISequentialOutStream** outStream,
                                           Int32 askExtractMode) {
    *outStream = nullptr;
    outFileStream.Reset();
    itemRefused = false;
    {
        PropVariant path;
        if (HRESULT result = ReadProperty(index, kpidPath, path); result != S_OK)
            return result;
        if (path.vt == VT_EMPTY)
            itemPath = L"[Content]";
        else if (path.vt == VT_BSTR)
            itemPath = ItemPathFromArchive(path.bstrVal);
        else
            return E_FAIL;
    }
    if (askExtractMode != kAskExtract)
        return S_OK;
    if (HRESULT result = ReadItemProperties(index); result != S_OK)
        return result;

    diskPath = outputFolder + itemPath;
    // With a null stream the library passes over the item and goes on with the next.
    if (!PrepareItemFolder())
        return S_OK;

    if (isFolder) {
        if (!platform::PathStaysInFolder(outputFolder, diskPath)) {
            RefuseItem();
            return S_OK;
        }
        // A name Windows does not allow ('?', '*', ...) makes no folder: the item has
        // failed, as a file of such a name would.
        CreateDirectoryTree(diskPath);
        if (!DirectoryExists(diskPath)) {
            ++errorCount;
            Write(L"ERROR: Can not create folder " + diskPath + L"\n");
            return S_OK;
        }
        ReportExtractedItem(itemPath);
        readyFolders.insert(itemPath);
        return S_OK;
    }
    // A new file is made at once and exclusively, which never follows a link; one that
    // is there already is checked as a folder is, then replaced.
    ComPtr<COutFileStream> stream(new COutFileStream);
    if (!stream->CreateNew(diskPath)) {
        if (GetLastError() == ERROR_FILE_EXISTS &&
            !platform::PathStaysInFolder(outputFolder, diskPath)) {
            RefuseItem();
            return S_OK;
        }
        ReportExtractedItem(itemPath);
        if (FileExists(diskPath)) {
            SetFileAttributesW(diskPath.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(diskPath.c_str())) {
                Write(L"ERROR: Can not delete output file " + diskPath + L"\n");
                return E_ABORT;
            }
        }
        if (!stream->Create(diskPath)) {
            Write(L"can not open output file " + diskPath + L"\n");
            return E_ABORT;
        }
    } else {
        ReportExtractedItem(itemPath);
    }
    outFileStream = stream;
    stream->AddRef(); // the library's reference
    *outStream = stream.Get();
    return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(Int32 askExtractMode) {
    extractMode = askExtractMode == kAskExtract;
    switch (askExtractMode) {
    case kAskExtract:
        Write(L"Extracting  ");
        break;
    case kAskTest:
        Write(L"Testing     ");
        break;
    case kAskSkip:
        Write(L"Skipping    ");
        break;
    }
    Write(itemPath);
    return S_OK;
}

void CArchiveExtractCallback::ApplyAttributes() {
    // A Unix mode brings the permission bits, execute bits included, but only for what
    // is written as a regular file: a link's 0777 would make its text world-writable.
    UInt32 mode = attributes >> 16;
    bool regular =
        (mode & kUnixFileTypeMask) == 0 || (mode & kUnixFileTypeMask) == kUnixRegularFile;
    bool unixMode = !isFolder && (attributes & kUnixModeInAttributes) && regular;
    if (outFileStream && unixMode)
        outFileStream->SetUnixPermissions(mode);
    else if (outFileStream)
        outFileStream->SetAttributes(attributes);
    else
        SetFileAttributesW(diskPath.c_str(), attributes);
}

HRESULT CArchiveExtractCallback::SetOperationResult(Int32 operationResult) {
    if (operationResult != kResultOk) {
        ++errorCount;
        Write(L"     ");
        switch (operationResult) {
        case kResultUnsupportedMethod:
            Write(L"Unsupported Method");
            break;
        case kResultCrcError:
            Write(L"CRC Failed");
            break;
        case kResultDataError:
            Write(L"Data Error");
            break;
        default:
            Write(L"Unknown Error");
        }
    }
    if (outFileStream && modificationTimeDefined)
        outFileStream->SetMTime(&modificationTime);
    // Through the file while it is open; the read-only bit does not stop this handle.
    if (extractMode && attributesDefined && !itemRefused)
        ApplyAttributes();
    if (outFileStream) {
        HRESULT closed = outFileStream->Close();
        outFileStream.Reset();
        if (closed != S_OK)
            return closed;
    }
    Write(L"\n");
    return S_OK;
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* result) {
    FlushLine();
    return PasswordOrAbort(passwordDefined, password, result, capturedOutput);
}

void CArchiveExtractCallback::ReportExtractedItem(const std::wstring&) {}

CArchiveExtractCallback::~CArchiveExtractCallback() {
    FlushLine(); // an item the library gave up on ends unfinished, as it did
}

void CArchiveExtractCallback::Write(std::wstring_view text) {
    if (capturedOutput) {
        Print(text, capturedOutput); // held apart from other threads' text already
        return;
    }
    pendingLine += text;
    if (!pendingLine.empty() && pendingLine.back() == L'\n')
        FlushLine();
}

void CArchiveExtractCallback::FlushLine() {
    if (pendingLine.empty())
        return;
    Print(pendingLine, capturedOutput);
    pendingLine.clear();
}

HRESULT MyCArchiveExtractCallback::SetTotal(UInt64 totalBytes) {
    total = totalBytes;
    return S_OK;
}

HRESULT MyCArchiveExtractCallback::SetCompleted(const UInt64* completeValue) {
    if (!mainWindow || mainWindow->progressReporting == 0 || !completeValue)
        return S_OK;
    // An archive whose items hold no bytes is done as soon as it starts.
    UInt64 percent = total == 0 ? 100 : *completeValue * 100 / total;
    HWND window = mainWindow->GetSafeHwnd();
    PostMessageW(window, WM_EXTRACTION_PROGRESS, static_cast<WPARAM>(percent), 0);
    mainWindow->SetProgressText(std::to_wstring(percent) + L"%");
    PostMessageW(window, WM_PROGRESS_TEXT_CHANGED, 0, 0);
    return S_OK;
}

void MyCArchiveExtractCallback::ReportExtractedItem(const std::wstring& path) {
    if (!mainWindow)
        return;
    std::size_t slash = path.find(L'\\');
    if (slash != std::wstring::npos)
        mainWindow->AddUninstallItem(path.substr(0, slash), 2);
    else
        mainWindow->AddUninstallItem(path, 1);
}

} // namespace pathmere
