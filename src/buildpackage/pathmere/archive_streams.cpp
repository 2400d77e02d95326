/*
 * Implements the input stream the library reads an archive through and the output stream it writes
 * each extracted file through, each owning one Win32 handle that FileHandleCloser closes when the
 * handle is reset or the stream is destroyed. Both streams share SeekFile, so seeking behaves the
 * same on either side, and every Win32 failure reaches the library as an HRESULT built by
 * LastErrorResult. An output stream is opened by Create or CreateNew before the library writes to
 * it. SetMTime, SetAttributes and SetUnixPermissions then act on that open handle, and Close gives
 * it up.
 */
#include "buildpackage/pathmere/archive_streams.h"

#include "platform/windows.h"

namespace pathmere {
namespace {

// Gives E_FAIL when the converted error code is S_OK, so a failed call never reads as success to
// the library.
HRESULT LastErrorResult() {
    HRESULT result = HResultFromWin32(GetLastError());
    return result == S_OK ? E_FAIL : result;
}

// Null instead of INVALID_HANDLE_VALUE on failure, so that FileHandle holds nothing and the
// callers' `file != nullptr` tells whether the open succeeded.
HANDLE OpenOrNull(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

HRESULT SeekFile(HANDLE file, Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    // Origins above kSeekEnd are refused before Windows sees them.
    if (seekOrigin > kSeekEnd)
        return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    // The library's origins are Windows' FILE_BEGIN, FILE_CURRENT and FILE_END.
    if (!SetFilePointerEx(file, distance, &position, seekOrigin))
        return LastErrorResult();
    // The new position is written only when the caller asks for it.
    if (newPosition)
        *newPosition = static_cast<UInt64>(position.QuadPart);
    return S_OK;
}

} // namespace

void FileHandleCloser::operator()(HANDLE file) const {
    CloseHandle(file);
}

bool CInFileStream::Open(const std::wstring& path) {
    file.reset(OpenOrNull(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    return file != nullptr;
}

HRESULT CInFileStream::QueryInterface(REFIID iid, void** object) {
    return AnswerInterface(iid, object,
                           {{&IID_IUnknown, static_cast<IInStream*>(this)},
                            {&IID_IInStream, static_cast<IInStream*>(this)},
                            {&IID_IStreamGetSize, static_cast<IStreamGetSize*>(this)}});
}

HRESULT CInFileStream::Read(void* data, UInt32 size, UInt32* processedSize) {
    DWORD read = 0;
    // processedSize gets the bytes actually read even when ReadFile fails; reading at the end of
    // the file gives S_OK with 0.
    BOOL ok = ReadFile(file.get(), data, size, &read, nullptr);
    if (processedSize)
        *processedSize = read;
    return ok ? S_OK : LastErrorResult();
}

HRESULT CInFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    return SeekFile(file.get(), offset, seekOrigin, newPosition);
}

HRESULT CInFileStream::GetSize(UInt64* size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file.get(), &length))
        return LastErrorResult();
    *size = static_cast<UInt64>(length.QuadPart);
    return S_OK;
}

bool COutFileStream::Create(const std::wstring& path) {
    // CREATE_ALWAYS truncates a file that exists, and the byte count starts again from 0 for it.
    file.reset(OpenOrNull(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
    processedSize = 0;
    return file != nullptr;
}

bool COutFileStream::CreateNew(const std::wstring& path) {
    // CREATE_NEW fails when anything at all exists at the path.
    file.reset(OpenOrNull(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW));
    processedSize = 0;
    return file != nullptr;
}

HRESULT COutFileStream::SetMTime(const FILETIME* time) {
    return SetFileTime(file.get(), nullptr, nullptr, time) ? S_OK : LastErrorResult();
}

HRESULT COutFileStream::SetAttributes(DWORD attributes) {
    FILE_BASIC_INFO info{};
    // 0 would leave the attributes as they are; FILE_ATTRIBUTE_NORMAL clears them.
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info)
               ? S_OK
               : LastErrorResult();
}

HRESULT COutFileStream::SetUnixPermissions(UInt32 mode) {
    return platform::SetUnixPermissions(file.get(), mode) ? S_OK : LastErrorResult();
}

HRESULT COutFileStream::Close() {
    // Released before closing, so the handle is closed once; a second Close finds null and returns
    // S_OK.
    HANDLE closing = file.release();
    if (closing && !CloseHandle(closing))
        return LastErrorResult();
    return S_OK;
}

HRESULT COutFileStream::QueryInterface(REFIID iid, void** object) {
    return AnswerInterface(iid, object, {{&IID_IUnknown, this}, {&IID_IOutStream, this}});
}

HRESULT COutFileStream::Write(const void* data, UInt32 size, UInt32* processedSizeOut) {
    DWORD written = 0;
    BOOL ok = WriteFile(file.get(), data, size, &written, nullptr);
    // Counts across every call, including the part a failing write got through.
    processedSize += written;
    if (processedSizeOut)
        *processedSizeOut = written;
    return ok ? S_OK : LastErrorResult();
}

HRESULT COutFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    return SeekFile(file.get(), offset, seekOrigin, newPosition);
}

HRESULT COutFileStream::SetSize(UInt64 newSize) {
    // The length is set at the new end and the position put back where it was.
    UInt64 position = 0;
    // Example: at position 100, SetSize(40) cuts the file to 40 bytes and puts the position back
    // at 100, past the new end.
    HRESULT result = Seek(0, kSeekCurrent, &position);
    if (result == S_OK)
        result = Seek(static_cast<Int64>(newSize), kSeekSet, nullptr);
    if (result == S_OK && !SetEndOfFile(file.get()))
        result = LastErrorResult();
    // Runs even after a failed step; the first failure is returned, otherwise the result of this
    // seek.
    HRESULT back = Seek(static_cast<Int64>(position), kSeekSet, nullptr);
    return result == S_OK ? back : result;
}

} // namespace pathmere
