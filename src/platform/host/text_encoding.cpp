#include "platform/host/text_encoding.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace platform {

namespace {

static_assert(sizeof(wchar_t) == 4, "wide strings hold code points");

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned kCodePageUtf16Le = 1200;
constexpr unsigned kCodePageUtf16Be = 1201;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool IsScalarValue(char32_t c) {
    return c <= 0x10FFFF && !IsSurrogate(c);
}

// The accepted range of the second byte of a UTF-8 sequence with this lead byte; the
// narrower ranges shut out overlong forms, surrogates and values beyond U+10FFFF.
std::pair<unsigned char, unsigned char> SecondByteRange(unsigned char lead) {
    switch (lead) {
    case 0xE0:
        return {0xA0, 0xBF};
    case 0xED:
        return {0x80, 0x9F};
    case 0xF0:
        return {0x90, 0xBF};
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {0x80, 0xBF};
    }
}

int SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalarValue(c))
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUnit(std::string& out, char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

// The iconv name of a Windows code page, or nothing for one we do not map.
const char* IconvName(unsigned codePage) {
    switch (codePage) {
    case 936:
        return "CP936";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    case 54936:
        return "GB18030";
    case 20936:
        return "GB2312";
    case 50220:
        return "ISO-2022-JP";
    case 10000:
        return "MACINTOSH";
    default:
        return nullptr;
    }
}

std::string IconvCodeSet(unsigned codePage) {
    if (const char* name = IconvName(codePage))
        return name;
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// iconv descriptors are not safe to share between threads, and opening one is far
// dearer than a typical conversion, so each thread keeps its own.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (auto& [key, cd] : converters) {
            if (cd != Invalid())
                iconv_close(cd);
        }
    }

    // A descriptor with its shift state reset, or Invalid() when iconv lacks the code
    // page.
    iconv_t Get(unsigned codePage, bool decoding) {
        auto [it, added] = converters.try_emplace({codePage, decoding}, Invalid());
        if (added) {
            std::string codeSet = IconvCodeSet(codePage);
            it->second = decoding ? iconv_open("WCHAR_T", codeSet.c_str())
                                  : iconv_open(codeSet.c_str(), "WCHAR_T");
        }
        if (it->second != Invalid())
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::map<std::pair<unsigned, bool>, iconv_t> converters;
};

iconv_t Converter(unsigned codePage, bool decoding) {
    thread_local ConverterCache cache;
    return cache.Get(codePage, decoding);
}

// Runs iconv over the whole input. On a sequence it cannot convert (or one cut off at
// the end) it writes `replacement` to the output, skips `skip` input bytes and goes on,
// so every call makes progress and ends.
// The input goes to iconv in slices. A string full of unconvertible characters takes one call
// a character, and sanitizers check the whole remaining input on every call, which made long
// strings quadratic there.
constexpr size_t kIconvSlice = 4096;

void RunIconv(iconv_t cd, const char* input, size_t inputSize, size_t skip,
              std::string_view replacement, std::string& out) {
    char buffer[4096];
    char* in = const_cast<char*>(input);
    size_t inLeft = inputSize;
    bool flushed = false;
    while (!flushed) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        size_t slice = std::min(inLeft, kIconvSlice);
        size_t sliceLeft = slice;
        size_t result = inLeft > 0 ? iconv(cd, &in, &sliceLeft, &outPtr, &outLeft)
                                   : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        int error = errno;
        inLeft -= slice - sliceLeft;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) {
            flushed = inLeft == 0;
            continue;
        }
        // A sequence cut by the end of the slice is whole in the next one.
        if (error == E2BIG || (error == EINVAL && inLeft > sliceLeft))
            continue;
        size_t step = std::min(skip, inLeft);
        if (step == 0)
            break; // nothing left to skip: a failed flush
        out += replacement;
        in += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

std::wstring AsciiDecode(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes)
        out += byte < 0x80 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(kReplacement);
    return out;
}

std::string AsciiEncode(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        out += static_cast<char32_t>(c) < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::string SwapUnits(std::string bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

locale_t UnicodeLocale() {
    // Kept for the life of the process: threads may still use it while statics are
    // destroyed at exit.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(c));
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        int length = SequenceLength(lead);
        if (length == 1) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // A broken sequence becomes one U+FFFD for its longest valid beginning.
        char32_t c = lead & (0xFF >> (length + 1));
        size_t taken = 1;
        bool complete = length > 0;
        for (int k = 1; k < length; ++k) {
            if (i + k >= bytes.size()) {
                complete = false;
                break;
            }
            auto byte = static_cast<unsigned char>(bytes[i + k]);
            auto [low, high] = k == 1 ? SecondByteRange(lead)
                                      : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
            if (byte < low || byte > high) {
                complete = false;
                break;
            }
            c = (c << 6) | (byte & 0x3F);
            ++taken;
        }
        out += complete ? static_cast<wchar_t>(c) : static_cast<wchar_t>(kReplacement);
        i += taken;
    }
    return out;
}

std::string WideToUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF) {
            AppendUnit(out, kReplacement);
        } else if (c >= 0x10000) {
            c -= 0x10000;
            AppendUnit(out, 0xD800 + (c >> 10));
            AppendUnit(out, 0xDC00 + (c & 0x3FF));
        } else {
            AppendUnit(out, c);
        }
    }
    return out;
}

std::wstring Utf16LeToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t unit = unitAt(i);
        i += 2;
        if (!IsSurrogate(unit)) {
            out += static_cast<wchar_t>(unit);
            continue;
        }
        char32_t low = i + 1 < bytes.size() ? unitAt(i) : 0;
        if (unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else {
            out += static_cast<wchar_t>(kReplacement);
        }
    }
    if (i < bytes.size())
        out += static_cast<wchar_t>(kReplacement); // a lone last byte
    return out;
}

unsigned AnsiCodePage() {
    // Read on every call so that a test (or a user) can switch it at run time.
    const char* value = std::getenv("PATHMERE_ACP");
    if (!value || *value < '0' || *value > '9')
        return kDefaultAnsiCodePage;
    char* end = nullptr;
    unsigned long number = std::strtoul(value, &end, 10);
    if (*end != '\0' || number == 0 || number > 65535)
        return kDefaultAnsiCodePage;
    return static_cast<unsigned>(number);
}

std::string WideToAnsi(std::wstring_view text) {
    return EncodeCodePage(text, AnsiCodePage());
}

std::wstring AnsiToWide(std::string_view bytes) {
    return DecodeCodePage(bytes, AnsiCodePage());
}

std::string EncodeCodePage(std::wstring_view text, unsigned codePage) {
    if (codePage == kCodePageUtf8)
        return WideToUtf8(text);
    if (codePage == kCodePageUtf16Le)
        return WideToUtf16Le(text);
    if (codePage == kCodePageUtf16Be)
        return SwapUnits(WideToUtf16Le(text));
    iconv_t cd = Converter(codePage, false);
    if (cd == ConverterCache::Invalid())
        return AsciiEncode(text);
    std::string out;
    out.reserve(text.size());
    RunIconv(cd, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
             sizeof(wchar_t), "?", out);
    return out;
}

std::wstring DecodeCodePage(std::string_view bytes, unsigned codePage) {
    if (codePage == kCodePageUtf8)
        return Utf8ToWide(bytes);
    if (codePage == kCodePageUtf16Le)
        return Utf16LeToWide(bytes);
    if (codePage == kCodePageUtf16Be)
        return Utf16LeToWide(SwapUnits(std::string(bytes)));
    iconv_t cd = Converter(codePage, true);
    if (cd == ConverterCache::Invalid())
        return AsciiDecode(bytes);
    const wchar_t replacement = static_cast<wchar_t>(kReplacement);
    std::string raw;
    raw.reserve(bytes.size() * sizeof(wchar_t));
    RunIconv(cd, bytes.data(), bytes.size(), 1,
             std::string_view(reinterpret_cast<const char*>(&replacement), sizeof(wchar_t)), raw);
    std::wstring out(raw.size() / sizeof(wchar_t), L'\0');
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(wchar_t));
    return out;
}

wchar_t ToUpperWide(wchar_t c) {
    // Windows upper-cases UTF-16 units, so characters beyond the BMP keep their case.
    if (static_cast<char32_t>(c) > 0xFFFF)
        return c;
    if (locale_t locale = UnicodeLocale())
        return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && ToUpperWide(a[i]) != ToUpperWide(b[i]))
            return false;
    }
    return true;
}

bool IsWideSpace(wchar_t c) {
    if (c == 0x3000)
        return true;
    if (locale_t locale = UnicodeLocale())
        return iswspace_l(static_cast<wint_t>(c), locale) != 0;
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

std::wstring_view TrimWide(std::wstring_view text) {
    while (!text.empty() && IsWideSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWideSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace platform
