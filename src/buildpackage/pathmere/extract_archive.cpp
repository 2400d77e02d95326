#include "buildpackage/pathmere/extract_archive.h"

#include "buildpackage/pathmere/archive_streams.h"
#include "buildpackage/pathmere/block_plan.h"
#include "buildpackage/pathmere/parallel_extract.h"
#include "platform/windows.h"

#include <memory>

namespace pathmere {
namespace {

struct LibraryCloser {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using LibraryHandle = std::unique_ptr<HINSTANCE__, LibraryCloser>;

constexpr UInt32 kAllItems = 0xFFFFFFFF;

} // namespace

ComPtr<IInArchive> OpenArchive(CreateObjectFunc createObject, const std::wstring& archivePath) {
    ComPtr<IInArchive> archive;
    if (createObject(&CLSID_7zFormatHandler, &IID_IInArchive, archive.Out()) != S_OK || !archive)
        return {};
    ComPtr<CInFileStream> input(new CInFileStream);
    if (!input->Open(archivePath))
        return {};
    ComPtr<CArchiveOpenCallback> openCallback(new CArchiveOpenCallback);
    if (archive->Open(input.Get(), nullptr, openCallback.Get()) != S_OK)
        return {};
    return archive;
}

int ExtractArchive(const std::wstring& libraryPath, const std::wstring& archivePath,
                   const std::wstring& outputFolder, CArchiveExtractCallback* callback) {
    // Held from the start, so that a callback handed over is freed on every return. The
    // library is unloaded last: everything it made must be released before.
    ComPtr<CArchiveExtractCallback> extractCallback(callback);
    LibraryHandle library(LoadLibraryW(libraryPath.c_str()));
    if (!library)
        return 1;
    // Through void (*)(), the type that stands for any function.
    auto createObject = reinterpret_cast<CreateObjectFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library.get(), "CreateObject")));
    if (!createObject)
        return 1;

    ComPtr<IInArchive> archive = OpenArchive(createObject, archivePath);
    if (!archive)
        return 1;

    if (!extractCallback)
        extractCallback = ComPtr<CArchiveExtractCallback>(new CArchiveExtractCallback);
    extractCallback->Init(archive.Get(), outputFolder);
    extractCallback->passwordDefined = false;
    HRESULT result;
    if (std::optional<ExtractionPlan> plan = PlanBlockWorkers(archive.Get())) {
        result = ExtractInParallel(
            archive.Get(), [&] { return OpenArchive(createObject, archivePath); }, *plan,
            *extractCallback.Get());
    } else {
        DecodeOnOneThread(archive.Get());
        result = archive->Extract(nullptr, kAllItems, 0, extractCallback.Get());
    }
    // The output stream of an aborted item still belongs to the callback; the archive,
    // about to go, is no longer its to use.
    extractCallback->outFileStream.Reset();
    extractCallback->archiveHandler = nullptr;
    // The library goes on past an item it cannot decode or that was refused, so that the
    // rest is extracted; the archive as a whole has failed all the same.
    return result == S_OK && extractCallback->errorCount == 0 ? 0 : 1;
}

} // namespace pathmere
