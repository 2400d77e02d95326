// Font objects: a table of what each live HFONT describes.
#include "platform/gdi/fonts.h"

#include "platform/host/last_error.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

namespace {

// One mutex guards both the table and the handle counter.
std::mutex fontMutex;
std::map<HFONT, platform::FontInfo> fonts;
// Handles are counted up from a fixed start and are never dereferenced, only looked up in the
// table.
std::uintptr_t nextFont = 0x4F000;

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::FontInfo info;
    // The name ends at the first zero, or after all LF_FACESIZE characters when there is none, so
    // an unterminated name is not overrun.
    const WCHAR* faceEnd = std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, L'\0');
    info.family.assign(font->lfFaceName, faceEnd);
    // A cell height includes the internal leading; the em is taken as the same size, which
    // is close for the UI fonts and never makes text larger than asked.
    info.pixelHeight = font->lfHeight < 0 ? -font->lfHeight : font->lfHeight;
    // FW_DONTCARE (0) becomes 400.
    info.weight = font->lfWeight == FW_DONTCARE ? FW_NORMAL : font->lfWeight;
    info.italic = font->lfItalic != 0;
    std::lock_guard lock(fontMutex);
    auto handle = reinterpret_cast<HFONT>(nextFont);
    // The counter only grows, so a deleted font's handle is never handed out again.
    nextFont += 0x10;
    fonts.emplace(handle, std::move(info));
    return handle;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW font{height,
                  width,
                  escapement,
                  orientation,
                  weight,
                  static_cast<BYTE>(italic),
                  static_cast<BYTE>(underline),
                  static_cast<BYTE>(strikeOut),
                  static_cast<BYTE>(charSet),
                  static_cast<BYTE>(outPrecision),
                  static_cast<BYTE>(clipPrecision),
                  static_cast<BYTE>(quality),
                  static_cast<BYTE>(pitchAndFamily),
                  {}};
    if (faceName) {
        std::wstring_view face(faceName);
        // Longer names are cut to 31 characters, keeping the last zero from the {} initializer as
        // the terminator.
        std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1),
                    font.lfFaceName);
    }
    return CreateFontIndirectW(&font);
}

namespace platform {

bool FontInfoOf(HFONT font, FontInfo* info) {
    std::lock_guard lock(fontMutex);
    auto found = fonts.find(font);
    if (found == fonts.end())
        return false;
    // With a null info the call only tells whether the handle is a live font.
    if (info)
        *info = found->second;
    return true;
}

bool DeleteFontObject(HGDIOBJ object) {
    std::lock_guard lock(fontMutex);
    // Any handle not in the table, a bitmap for instance, gives false, and DeleteObject goes on to
    // try it as another object.
    return fonts.erase(static_cast<HFONT>(object)) != 0;
}

} // namespace platform
