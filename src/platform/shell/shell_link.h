// Shell links (.lnk files) behind the COM calls that make them: CoInitialize on the
// thread, CoCreateInstance of CLSID_ShellLink for IShellLinkW, and IPersistFile's Save.
// The shell link object is the one class this layer can create.
#pragma once

#include "platform/shell/com_base.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Counted per thread: the first call on a thread answers S_OK, every further one S_FALSE,
// and each needs its CoUninitialize. Objects can be created only in between.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object);

// The setters of the shell link that the installer uses, in Windows' order.
class IShellLinkW : public IUnknown {
public:
    virtual HRESULT SetDescription(LPCWSTR name) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR directory) = 0;
    virtual HRESULT SetArguments(LPCWSTR arguments) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR iconPath, int icon) = 0;
    // The target: a Windows path, made absolute against the current folder. It need not
    // exist yet; missing components are taken as folders and the last one as a file.
    virtual HRESULT SetPath(LPCWSTR file) = 0;

protected:
    ~IShellLinkW() = default;
};

class IPersist : public IUnknown {
public:
    virtual HRESULT GetClassID(CLSID* classId) = 0;

protected:
    ~IPersist() = default;
};

class IPersistFile : public IPersist {
public:
    // Writes the link to a Windows path, replacing a file that is there all at once; with
    // `remember` the path becomes the object's file, which a null path saves to again.
    // Failures answer the Win32 error as an HRESULT (a missing folder gives
    // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)).
    virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;

protected:
    ~IPersistFile() = default;
};
