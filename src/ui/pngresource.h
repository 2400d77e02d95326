// The skin's pictures are PNG files compiled into the program as resources of type
// "PNG".
#pragma once

#include "platform/gdi/graphics.h"
#include "platform/windows.h"

namespace pathmere {

// Decodes PNG resource `id` into a new image that the caller owns (a control takes it
// with SetImage). A missing resource gives false and leaves `image` as it was; bytes
// that do not decode still give true, with an image that draws nothing.
bool LoadPngResource(WORD id, platform::Image*& image);

} // namespace pathmere
