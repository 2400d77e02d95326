// The interfaces of the 7-Zip format library that the installer calls or implements,
// declared from their published identifiers and method orders. Only the slot order
// matters to the library; the names are ours.
#pragma once

#include "buildpackage/pathmere/com_types.h"

namespace pathmere {

// The library's identifiers all read {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr GUID SevenZipInterfaceId(std::uint8_t group, std::uint8_t id) {
    return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}

constexpr GUID CLSID_7zFormatHandler = {
    0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

constexpr GUID IID_IProgress = SevenZipInterfaceId(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = SevenZipInterfaceId(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = SevenZipInterfaceId(0x03, 0x02);
constexpr GUID IID_IInStream = SevenZipInterfaceId(0x03, 0x03);
constexpr GUID IID_IOutStream = SevenZipInterfaceId(0x03, 0x04);
constexpr GUID IID_IStreamGetSize = SevenZipInterfaceId(0x03, 0x06);
constexpr GUID IID_ICryptoGetTextPassword = SevenZipInterfaceId(0x05, 0x10);
constexpr GUID IID_IArchiveOpenCallback = SevenZipInterfaceId(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = SevenZipInterfaceId(0x06, 0x20);
constexpr GUID IID_IInArchive = SevenZipInterfaceId(0x06, 0x60);
constexpr GUID IID_ISetProperties = SevenZipInterfaceId(0x06, 0x03);

// Item properties asked for during extraction, and those that lay out the solid blocks:
// the block an item is stored in (none for an item without data), and the packed size
// (the whole block's, given with the block's first item).
constexpr PROPID kpidPath = 3;
constexpr PROPID kpidIsDir = 6;
constexpr PROPID kpidSize = 7;
constexpr PROPID kpidPackSize = 8;
constexpr PROPID kpidAttrib = 9;
constexpr PROPID kpidMTime = 12;
constexpr PROPID kpidBlock = 27;
// The archive's number of solid blocks.
constexpr PROPID kpidNumBlocks = 38;

// The ask modes of GetStream and PrepareOperation.
constexpr Int32 kAskExtract = 0;
constexpr Int32 kAskTest = 1;
constexpr Int32 kAskSkip = 2;

// Per-item results of SetOperationResult.
constexpr Int32 kResultOk = 0;
constexpr Int32 kResultUnsupportedMethod = 1;
constexpr Int32 kResultDataError = 2;
constexpr Int32 kResultCrcError = 3;

// Seek origins of the streams.
constexpr UInt32 kSeekSet = 0;
constexpr UInt32 kSeekCurrent = 1;
constexpr UInt32 kSeekEnd = 2;

class ISequentialInStream : public IUnknown {
public:
    virtual HRESULT Read(void* data, UInt32 size, UInt32* processedSize) = 0;
};

class IInStream : public ISequentialInStream {
public:
    virtual HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) = 0;
};

class IStreamGetSize : public IUnknown {
public:
    virtual HRESULT GetSize(UInt64* size) = 0;
};

class ISequentialOutStream : public IUnknown {
public:
    virtual HRESULT Write(const void* data, UInt32 size, UInt32* processedSize) = 0;
};

class IOutStream : public ISequentialOutStream {
public:
    virtual HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition) = 0;
    virtual HRESULT SetSize(UInt64 newSize) = 0;
};

class IProgress : public IUnknown {
public:
    virtual HRESULT SetTotal(UInt64 total) = 0;
    virtual HRESULT SetCompleted(const UInt64* completeValue) = 0;
};

class IArchiveOpenCallback : public IUnknown {
public:
    virtual HRESULT SetTotal(const UInt64* files, const UInt64* bytes) = 0;
    virtual HRESULT SetCompleted(const UInt64* files, const UInt64* bytes) = 0;
};

class IArchiveExtractCallback : public IProgress {
public:
    virtual HRESULT GetStream(UInt32 index, ISequentialOutStream** outStream,
                              Int32 askExtractMode) = 0;
    virtual HRESULT PrepareOperation(Int32 askExtractMode) = 0;
    virtual HRESULT SetOperationResult(Int32 operationResult) = 0;
};

class ICryptoGetTextPassword : public IUnknown {
public:
    virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

class IInArchive : public IUnknown {
public:
    virtual HRESULT Open(IInStream* stream, const UInt64* maxCheckStartPosition,
                         IArchiveOpenCallback* openCallback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(UInt32* numItems) = 0;
    virtual HRESULT GetProperty(UInt32 index, PROPID propId, PROPVARIANT* value) = 0;
    virtual HRESULT Extract(const UInt32* indices, UInt32 numItems, Int32 testMode,
                            IArchiveExtractCallback* extractCallback) = 0;
    virtual HRESULT GetArchiveProperty(PROPID propId, PROPVARIANT* value) = 0;
    virtual HRESULT GetNumberOfProperties(UInt32* numProperties) = 0;
    virtual HRESULT GetPropertyInfo(UInt32 index, BSTR* name, PROPID* propId, VARTYPE* varType) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(UInt32* numProperties) = 0;
    virtual HRESULT GetArchivePropertyInfo(UInt32 index, BSTR* name, PROPID* propId,
                                           VARTYPE* varType) = 0;
};

// Settings of an archive object by name, such as "mt", the number of threads its
// decoders may use.
class ISetProperties : public IUnknown {
public:
    virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                  UInt32 count) = 0;
};

// The library's one entry point: an object of class `classId` answering `iid`.
using CreateObjectFunc = HRESULT (*)(const GUID* classId, const GUID* iid, void** object);

} // namespace pathmere
