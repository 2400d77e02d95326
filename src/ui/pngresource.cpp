#include "ui/pngresource.h"

#include "platform/windows.h"

namespace pathmere {

bool LoadPngResource(WORD id, platform::Image*& image) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource)
        return false;
    const DWORD size = SizeofResource(nullptr, resource);
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (!loaded)
        return false;
    // The image keeps a copy of the compressed bytes (a few KiB) until it is first drawn.
    std::unique_ptr<platform::Image> decoded =
        platform::Image::FromPngBytes(LockResource(loaded), size);
    if (!decoded)
        return false;
    image = decoded.release();
    return true;
}

} // namespace pathmere
