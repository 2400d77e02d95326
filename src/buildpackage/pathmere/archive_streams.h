// The file streams that the 7-Zip format library reads an archive from and writes the
// extracted files to, each over one Win32 file handle.
#pragma once

#include "buildpackage/pathmere/sevenzip_interfaces.h"
#include "platform/windows.h"

#include <atomic>
#include <memory>
#include <string>

namespace pathmere {

struct FileHandleCloser {
    void operator()(HANDLE file) const;
};
using FileHandle = std::unique_ptr<void, FileHandleCloser>;

// The archive: read and seek anywhere, and its length. Bytes go straight from the file
// into the library's buffer.
class CInFileStream final : public IInStream, public IStreamGetSize {
public:
    // Read access, others may read the file too. False when it cannot be opened.
    bool Open(const std::wstring& path);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override { return ReleaseReference(this, refCount); }

    HRESULT Read(void* data, UInt32 size, UInt32* processedSize) override;
    HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
    HRESULT GetSize(UInt64* size) override;

private:
    FileHandle file;
    std::atomic<ULONG> refCount = 0;
};

// One extracted file, created (or replaced) for writing. The library's data go straight
// from its buffer into the file.
class COutFileStream final : public IOutStream {
public:
    // False when the file cannot be created; CreateNew also when it exists already
    // (GetLastError() is then ERROR_FILE_EXISTS), and never follows a link at `path`.
    bool Create(const std::wstring& path);
    bool CreateNew(const std::wstring& path);
    HRESULT SetMTime(const FILETIME* time);
    // Through the open file, so that no path is looked up again.
    HRESULT SetAttributes(DWORD attributes);
    HRESULT SetUnixPermissions(UInt32 mode);
    HRESULT Close();
    UInt64 ProcessedSize() const { return processedSize; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return ++refCount; }
    ULONG Release() override { return ReleaseReference(this, refCount); }

    HRESULT Write(const void* data, UInt32 size, UInt32* processedSize) override;
    HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) override;
    HRESULT SetSize(UInt64 newSize) override;

private:
    FileHandle file;
    UInt64 processedSize = 0;
    std::atomic<ULONG> refCount = 0;
};

} // namespace pathmere
