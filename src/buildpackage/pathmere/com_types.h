// The COM-style types that the 7-Zip format library and the installer exchange: GUIDs,
// HRESULT values, IUnknown (from platform/com_base.h), PROPVARIANT and BSTR, laid out as
// the library's Linux build has them (4-byte wchar_t, 32-bit HRESULT and ULONG, no virtual
// destructor in IUnknown).
//
// Our functions stay in our namespace: the library exports its own SysAllocString,
// VariantClear and friends, and a global function of ours with such a name could be
// bound in their place.
#pragma once

#include "platform/windows.h"

#include <atomic>
#include <cstdint>
#include <utility>

// For functions that call objects the library made: their dynamic types are the
// library's, which share no type information with our declarations of its interfaces,
// so the undefined-behaviour sanitizer's dynamic type check cannot apply to them.
#define PATHMERE_CALLS_LIBRARY_OBJECTS __attribute__((no_sanitize("vptr")))

namespace pathmere {

using UInt32 = std::uint32_t;
using Int32 = std::int32_t;
using UInt64 = std::uint64_t;
using Int64 = std::int64_t;
using PROPID = ULONG;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

// GUIDs, HRESULT values, IUnknown and AnswerInterface are the layer's COM basics.
using ::GUID;
using ::IID_IUnknown;
using platform::AnswerInterface;
using platform::InterfaceEntry;

// A Win32 error code as an HRESULT (facility 7); 0 stays S_OK.
constexpr HRESULT HResultFromWin32(DWORD error) {
    return HRESULT_FROM_WIN32(error);
}

// The reference count of one object: Release frees `self` when it drops to zero.
template <class Object> ULONG ReleaseReference(Object* self, std::atomic<ULONG>& count) {
    ULONG left = --count;
    if (left == 0)
        delete self;
    return left;
}

// One counted reference to a COM object, dropped on destruction.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    // Takes a reference of its own to `object`.
    explicit ComPtr(T* object) : object(object) {
        if (object)
            object->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object) {}
    ComPtr& operator=(ComPtr other) {
        std::swap(object, other.object);
        return *this;
    }
    ~ComPtr() { Reset(); }

    PATHMERE_CALLS_LIBRARY_OBJECTS void Reset() {
        if (T* old = std::exchange(object, nullptr))
            old->Release();
    }
    // For out parameters that deliver a reference already taken.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&object);
    }
    T* Get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

// System strings as the library allocates and frees them: malloc'd, the byte length
// (without the terminator) in the 4 bytes before the characters, a 4-byte NUL after.
BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_FILETIME = 64;

using VARIANT_BOOL = std::int16_t;

struct PROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        VARIANT_BOOL boolVal;
        ULONG ulVal;
        ULARGE_INTEGER uhVal;
        FILETIME filetime;
        BSTR bstrVal;
    };
};
static_assert(sizeof(PROPVARIANT) == 16);

// A zeroed PROPVARIANT for the library to fill, cleared again on destruction.
class PropVariant : public PROPVARIANT {
public:
    PropVariant() : PROPVARIANT{} {}
    ~PropVariant() { Clear(); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;

    void Clear();
};

} // namespace pathmere
