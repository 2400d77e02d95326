/*
 * Tests the conversions between wide strings and byte encodings: UTF-8, UTF-16LE (code page 1200),
 * 936 and 1252 in both directions, with replacement characters for undecodable bytes, question
 * marks for unmappable characters, and long inputs. The ANSI code page comes from PATHMERE_ACP,
 * which is read anew on every call; each block's ScopedEnv sets it and restores it at the block's
 * end. Further cases cover concurrent use, Windows-style upper-casing, case-blind comparison and
 * Unicode white space.
 */
#include "platform/host/text_encoding.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;
using testing_support::ScopedEnv;

namespace {

// kChineseGbk and kChineseUtf8 are the 936 and UTF-8 forms of kChinese, as the round-trip cases
// pair them. kEmoji lies beyond the BMP, so it takes four UTF-8 bytes and two UTF-16 units.
const std::wstring kChinese = L"简体中文";
const std::string kChineseGbk = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";
const std::string kChineseUtf8 = "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87";
const std::wstring kEmoji = L"\U0001F600";

// Each case is checked in both directions, so the bytes must be the exact encoding and must decode
// back to the same text. In 1200 the emoji comes out as a four-byte surrogate pair.
TEST(TextEncoding, EncodesKnownBytesAndRoundTrips) {
    struct Case {
        unsigned codePage;
        std::wstring text;
        std::string bytes;
    };
    const Case cases[] = {
        {kCodePageUtf8, L"a" + kChinese, "a" + kChineseUtf8},
        {kCodePageUtf8, kEmoji, "\xF0\x9F\x98\x80"},
        {kCodePageUtf8, L"\u00E9\u3000", "\xC3\xA9\xE3\x80\x80"},
        {1200, L"A" + kChinese, std::string("A\0\x80\x7B\x53\x4F\x2D\x4E\x87\x65", 10)},
        {1200, kEmoji, std::string("\x3D\xD8\x00\xDE", 4)},
        {936, L"ab" + kChinese, "ab" + kChineseGbk},
        {936, L"\u20AC", "\x80"}, // Windows' 936 has the euro sign at 0x80
        {1252, L"caf\u00E9 \u20AC", "caf\xE9 \x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage);
        EXPECT_EQ(EncodeCodePage(c.text, c.codePage), c.bytes);
        EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.text);
    }
    EXPECT_EQ(WideToUtf8(kEmoji + kChinese), "\xF0\x9F\x98\x80" + kChineseUtf8);
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80" + kChineseUtf8), kEmoji + kChinese);
    EXPECT_EQ(Utf16LeToWide(WideToUtf16Le(kEmoji + kChinese)), kEmoji + kChinese);
}

// A lead byte cut off at the end gives one replacement, while bytes that cannot start or continue
// a valid sequence give one each: the overlong form yields two and the encoded surrogate three. A
// bad 936 trail byte is kept as its own character.
TEST(TextEncoding, UndecodableBytesBecomeReplacementCharacters) {
    struct Case {
        unsigned codePage;
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {936, "ab\xD6", L"ab\uFFFD"},    // lead byte cut off at the end
        {936, "\xD6\x30z", L"\uFFFD0z"}, // lead byte with a bad trail byte
        {936, "\xFF" + kChineseGbk, L"\uFFFD" + kChinese},
        {kCodePageUtf8, "a\xE4\xB8", L"a\uFFFD"},               // truncated sequence at the end
        {kCodePageUtf8, "\xC0\xAFx", L"\uFFFD\uFFFDx"},         // overlong form
        {kCodePageUtf8, "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {kCodePageUtf8, "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {kCodePageUtf8, "\xE4\xB8z\x80", L"\uFFFDz\uFFFD"},
        {1200, std::string("\x3D\xD8\x41\x00", 4), L"\uFFFDA"},  // unpaired high surrogate
        {1200, std::string("\x00\xDC\x41", 3), L"\uFFFD\uFFFD"}, // lone low one, odd byte
    };
    for (const Case& c : cases) {
        // The pointer difference gives the case's index, since many cases share a code page.
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", case " << (&c - cases));
        EXPECT_EQ(DecodeCodePage(c.bytes, c.codePage), c.text);
    }
}

// Long texts are converted in slices: a character cut by a slice's end comes out whole.
TEST(TextEncoding, LongTextsConvertLikeShortOnes) {
    // A single-byte 'a' ahead of 5000 copies makes the text 20001 characters and 40001 bytes long,
    // with each two-byte character starting at an odd offset.
    std::string gbk = "a";
    std::wstring text = L"a";
    for (int i = 0; i < 5000; ++i) {
        gbk += kChineseGbk;
        text += kChinese;
    }
    EXPECT_EQ(DecodeCodePage(gbk, 936), text);
    EXPECT_EQ(EncodeCodePage(text, 936), gbk);
    std::wstring emoji;
    for (int i = 0; i < 5000; ++i)
        emoji += kEmoji;
    // Each emoji is two UTF-16 units, yet it becomes one question mark.
    EXPECT_EQ(EncodeCodePage(emoji, 936), std::string(5000, '?'));
}

TEST(TextEncoding, UnmappableCharactersEncodeAsQuestionMarks) {
    EXPECT_EQ(EncodeCodePage(L"a" + kEmoji + L"\u0E01b", 936), "a??b");
    EXPECT_EQ(EncodeCodePage(L"\u4E2D", 1252), "?");
    // A lone surrogate becomes the three-byte UTF-8 form of U+FFFD, not a question mark.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextEncoding, AnsiCodePageFollowsTheEnvironmentOnEveryCall) {
    {
        ScopedEnv acp("PATHMERE_ACP", nullptr);
        // With the variable unset the page is 936, where a lone 0xE9 does not decode.
        EXPECT_EQ(AnsiCodePage(), 936u);
        EXPECT_EQ(WideToAnsi(kChinese), kChineseGbk);
        EXPECT_EQ(AnsiToWide("\xE9"), L"\uFFFD");
    }
    {
        ScopedEnv acp("PATHMERE_ACP", "1252");
        EXPECT_EQ(AnsiCodePage(), 1252u);
        EXPECT_EQ(AnsiToWide("\xE9"), L"\u00E9");
        EXPECT_EQ(WideToAnsi(L"\u00E9" + kChinese), "\xE9????");
    }
    {
        ScopedEnv acp("PATHMERE_ACP", "65001");
        EXPECT_EQ(WideToAnsi(kChinese), kChineseUtf8);
    }
    // Values that are not a plain non-negative number fall back to 936.
    for (const char* notANumber : {"", "gbk", "936x", "-1"}) {
        ScopedEnv acp("PATHMERE_ACP", notANumber);
        EXPECT_EQ(AnsiCodePage(), 936u) << notANumber;
    }
    {
        // A code page iconv does not know keeps ASCII and nothing else.
        ScopedEnv acp("PATHMERE_ACP", "9");
        // An unknown number is still reported as the page, but only ASCII converts: each other
        // byte decodes to U+FFFD and each other character encodes as '?'.
        EXPECT_EQ(AnsiCodePage(), 9u);
        EXPECT_EQ(AnsiToWide("ok\xD6\xD0"), L"ok\uFFFD\uFFFD");
        EXPECT_EQ(WideToAnsi(L"ok" + kChinese), "ok????");
    }
}

TEST(TextEncoding, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread adds its mismatches to its own slot, so no counter is shared, and each false
    // comparison adds one.
    std::vector<int> failures(4, 0);
    for (int& failed : failures) {
        threads.emplace_back([&failed] {
            for (int i = 0; i < 200; ++i) {
                failed += DecodeCodePage(kChineseGbk + "\xD6", 936) != kChinese + L"\uFFFD";
                failed += EncodeCodePage(kChinese + kEmoji, 936) != kChineseGbk + "?";
                failed += DecodeCodePage("caf\xE9", 1252) != L"caf\u00E9";
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(TextEncoding, UpperCasesAndComparesLikeWindows) {
    const std::pair<wchar_t, wchar_t> cases[] = {
        {L'a', L'A'},
        {L'Z', L'Z'},
        {L'\u00E9', L'\u00C9'},
        {L'\u0436', L'\u0416'},
        {L'\u4E2D', L'\u4E2D'},
        {L'\uFF41', L'\uFF21'},
        {L'1', L'1'},
        // Windows upper-cases UTF-16 units, so letters beyond the BMP stay as they are.
        {static_cast<wchar_t>(0x10428), static_cast<wchar_t>(0x10428)},
    };
    for (auto [lower, upper] : cases)
        EXPECT_EQ(ToUpperWide(lower), upper) << static_cast<unsigned>(lower);

    // The comparison is case-blind for letters beyond ASCII too, but length still counts, so "abc"
    // against "abcd" is false.
    EXPECT_TRUE(EqualsNoCase(L"C:\\Program Files\\Caf\u00E9", L"c:\\PROGRAM files\\CAF\u00C9"));
    EXPECT_TRUE(EqualsNoCase(L"", L""));
    EXPECT_FALSE(EqualsNoCase(L"abc", L"abd"));
    EXPECT_FALSE(EqualsNoCase(L"abc", L"abcd"));
}

TEST(TextEncoding, RecognisesUnicodeWhiteSpace) {
    for (wchar_t space : {L' ', L'\t', L'\r', L'\n', L'\u3000', L'\u2003'})
        EXPECT_TRUE(IsWideSpace(space)) << static_cast<unsigned>(space);
    for (wchar_t other : {L'a', L'\u4E2D', L'_', L'\0'})
        EXPECT_FALSE(IsWideSpace(other)) << static_cast<unsigned>(other);
    // Trimming strips white space of any kind from both ends only; the space between the two
    // characters stays.
    EXPECT_EQ(TrimWide(L"\u3000 \t\u4E2D \u6587\r\n"), L"\u4E2D \u6587");
    EXPECT_EQ(TrimWide(L" \u3000 "), L"");
}

} // namespace
