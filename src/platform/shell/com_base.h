// The COM basics that objects of this layer and of the libraries we load share: GUIDs,
// HRESULT values and IUnknown, laid out as Windows lays them out (a GUID is 16 bytes,
// IUnknown's table holds QueryInterface, AddRef and Release and nothing else).
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <initializer_list>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}
constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

// A Win32 error code as an HRESULT (facility 7); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000);
}

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are freed by their own Release, never through an interface pointer.
    ~IUnknown() = default;
};

namespace platform {

// Hands out `face` for `iid` when it is in the list (with a reference taken), else
// E_NOINTERFACE; the shared part of every QueryInterface.
struct InterfaceEntry {
    const IID* iid;
    IUnknown* face;
};

inline HRESULT AnswerInterface(REFIID iid, void** object,
                               std::initializer_list<InterfaceEntry> entries) {
    if (!object)
        return E_POINTER;
    for (const InterfaceEntry& entry : entries) {
        if (*entry.iid == iid) {
            entry.face->AddRef();
            *object = entry.face;
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace platform
