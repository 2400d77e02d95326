#include "ui/pngresource.h"

#include "platform/resources.h"

namespace pathmere {

bool LoadPngResource(WORD id, platform::Image*& image) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource)
        return false;
    const DWORD size = SizeofResource(nullptr, resource);
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (!loaded)
        return false;
    // The resource bytes live as long as the program, and the decoder copies the pixels,
    // so no private copy of the file is kept.
    std::unique_ptr<platform::Image> decoded =
        platform::Image::FromPngBytes(LockResource(loaded), size);
    if (!decoded)
        return false;
    image = decoded.release();
    return true;
}

} // namespace pathmere
