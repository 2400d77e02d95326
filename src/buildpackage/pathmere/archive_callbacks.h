// What the 7-Zip format library calls back while it opens and extracts an archive: the
// open callback, the extract callback that creates every output folder and file, and
// the installer's extract callback that reports progress and uninstall items.
#pragma once

#include "buildpackage/pathmere/archive_streams.h"
#include "buildpackage/pathmere/sevenzip_interfaces.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pathmere {

class CArchiveOpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override { return ReleaseReference(this, refCount); }

    HRESULT SetTotal(const UInt64* files, const UInt64* bytes) override;
    HRESULT SetCompleted(const UInt64* files, const UInt64* bytes) override;

    HRESULT CryptoGetTextPassword(BSTR* password) override;

    bool passwordDefined = false;
    std::wstring password;

private:
    std::atomic<ULONG> refCount = 0;
};

class CArchiveExtractCallback : public IArchiveExtractCallback, public ICryptoGetTextPassword {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override { return ReleaseReference(this, refCount); }

    HRESULT SetTotal(UInt64 total) override;
    HRESULT SetCompleted(const UInt64* completeValue) override;
    HRESULT GetStream(UInt32 index, ISequentialOutStream** outStream,
                      Int32 askExtractMode) override;
    HRESULT PrepareOperation(Int32 askExtractMode) override;
    HRESULT SetOperationResult(Int32 operationResult) override;
    // Called for every item about to be written, with its path inside the archive.
    virtual void ReportExtractedItem(const std::wstring& itemPath);

    HRESULT CryptoGetTextPassword(BSTR* password) override;

    // Prepares an extraction of `archive` (which stays owned by the caller) into
    // `folder`; a backslash is appended to the folder when it lacks one.
    void Init(IInArchive* archive, const std::wstring& folder);

    IInArchive* archiveHandler = nullptr;
    std::wstring outputFolder;
    std::wstring itemPath;
    std::wstring diskPath;
    bool extractMode = false;
    FILETIME modificationTime{};
    UInt32 attributes = 0;
    bool isFolder = false;
    bool attributesDefined = false;
    bool modificationTimeDefined = false;
    ComPtr<COutFileStream> outFileStream;
    std::uint64_t errorCount = 0;
    bool passwordDefined = false;
    std::wstring password;
    // Set for an item refused for where it would land; nothing is written for it.
    bool itemRefused = false;

protected:
    virtual ~CArchiveExtractCallback();
    template <class Object> friend ULONG ReleaseReference(Object*, std::atomic<ULONG>&);

    // Set, the item lines (UTF-8) are appended here instead of going to standard output.
    std::string* capturedOutput = nullptr;

private:
    // Item text goes to standard output a whole line at a time: an item's line is begun
    // before it is extracted and ended after, and the window's thread prints lines of its
    // own meanwhile.
    void Write(std::wstring_view text);
    void FlushLine();
    // One property of item `index`, asked of the archive.
    PATHMERE_CALLS_LIBRARY_OBJECTS HRESULT ReadProperty(UInt32 index, PROPID id,
                                                        PropVariant& value);
    // The item's properties, read before anything is written.
    HRESULT ReadItemProperties(UInt32 index);
    // Counts and reports an item refused for where it would land.
    void RefuseItem();
    // Checks the item's path and makes its folder; false, after RefuseItem, when it must
    // not be written.
    bool PrepareItemFolder();
    void ApplyAttributes();

    std::atomic<ULONG> refCount = 0;
    std::wstring pendingLine;
    // The item folders (relative to the output folder) checked and made so far.
    std::unordered_set<std::wstring> readyFolders;
};

class MyCArchiveExtractCallback : public CArchiveExtractCallback {
public:
    HRESULT SetTotal(UInt64 totalBytes) override;
    HRESULT SetCompleted(const UInt64* completeValue) override;
    void ReportExtractedItem(const std::wstring& itemPath) override;

    std::uint64_t total = 0;
};

// The library's item path as a Windows path relative to the output folder: both
// separators become backslashes and UTF-16 surrogate pairs become one character.
std::wstring ItemPathFromArchive(const wchar_t* path);
// False for a path that could lead outside the folder it is taken against: absolute,
// naming a drive or a stream (any ':'), or with a ".." component.
bool IsContainedItemPath(const std::wstring& path);

} // namespace pathmere
