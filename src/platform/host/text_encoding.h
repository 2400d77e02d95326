// Conversions between the program's wide strings and the byte encodings around it:
// UTF-8 for host file names and the toolkit, UTF-16 where a file format stores it, and
// the emulated system's ANSI code page (936, GBK, unless PATHMERE_ACP names another).
// Decoding never fails: a byte sequence that cannot be decoded becomes U+FFFD and the
// conversion goes on after it. Encoding into a code page writes '?' for a character
// the code page lacks, as Windows does with its default character.
#pragma once

#include <string>
#include <string_view>

namespace platform {

constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kDefaultAnsiCodePage = 936;

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);

// UTF-16 little-endian bytes, without a byte-order mark. Characters beyond the BMP
// become surrogate pairs; unpaired surrogates decode to U+FFFD.
std::string WideToUtf16Le(std::wstring_view text);
std::wstring Utf16LeToWide(std::string_view bytes);

// The ANSI code page: $PATHMERE_ACP when it holds a number, else 936.
unsigned AnsiCodePage();
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view bytes);

// Code pages go through iconv ("CP<n>" for most numbers; 1200 and 1201 are UTF-16 LE
// and BE). A code page iconv does not know is taken as plain ASCII: other bytes decode to
// U+FFFD and other characters encode as '?'.
std::string EncodeCodePage(std::wstring_view text, unsigned codePage);
std::wstring DecodeCodePage(std::string_view bytes, unsigned codePage);

// Case-insensitive comparison as Windows' file system and registry do it: both sides
// upper-cased character by character.
wchar_t ToUpperWide(wchar_t c);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// White space as iswspace reports it in a Unicode locale (includes U+3000).
bool IsWideSpace(wchar_t c);
std::wstring_view TrimWide(std::wstring_view text);

} // namespace platform
