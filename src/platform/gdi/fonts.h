// GDI font objects: an HFONT names a face, a size, a weight and a slant. The layer draws
// its own text with GDI+ (graphics.h); these handles are what a program hands to the
// native edit control, which the display backend shows in that font.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win_types.h"

#include <string>

struct HFONT__;
using HFONT = HFONT__*;

constexpr int LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// A negative height is the character height in pixels, a positive one the cell height;
// 0 asks for the default size. DeleteObject frees the font.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);

namespace platform {

// What an HFONT stands for; false for a handle that is not a live font.
struct FontInfo {
    std::wstring family;
    int pixelHeight = 0; // the em size in pixels; 0 for the default
    int weight = FW_NORMAL;
    bool italic = false;
};
bool FontInfoOf(HFONT font, FontInfo* info);
// DeleteObject's part for fonts: true when `object` was a font and is gone now.
bool DeleteFontObject(HGDIOBJ object);

} // namespace platform
