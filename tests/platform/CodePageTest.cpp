/*
 * Tests the conversions between UTF-8 and the ANSI code page in both directions, the single UTF-16
 * unit and single code point conversions, and wellFormedAnsiLength. Two local helpers build
 * inputs: bytes writes raw bytes above 0x7F as numbers, and utf8Of encodes a code point
 * independently of the code under test. The cases check three things. Text round-trips without '?'
 * where it can. Bad input in either direction becomes the replacement character's encoding while
 * the bytes around it survive. Length measurement never lets a lead byte take a byte that cannot
 * trail it.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

using namespace linkhaul::platform;

namespace {

// Each int is cast to char and keeps its low 8 bits, so 0xD6 gives the byte 0xD6 even where char
// is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Uses the standard UTF-8 bit layout. For example, U+4E2D is below 0x10000, so it takes three
// bytes: 0xE0|0x4 = 0xE4, 0x80|0x38 = 0xB8 and 0x80|0x2D = 0xAD. The BMP test skips surrogates
// before calling it.
std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

TEST(CodePage, GbkTextKeepsItsBytes) {
    // 中文文件.txt in code page 936, plus the trail byte 0x5C of 昞 (95 5C).
    const std::string gbk =
        bytes({0xD6, 0xD0, 0xCE, 0xC4, 0xCE, 0xC4, 0xBC, 0xFE, '.', 't', 'x', 't', 0x95, 0x5C});
    const std::string utf8 = ansiToUtf8(gbk);
    EXPECT_EQ(utf8, "中文文件.txt昞");
    // Converting back must give the identical bytes, so text already in the code page passes
    // through losslessly.
    EXPECT_EQ(utf8ToAnsi(utf8), gbk);
}

TEST(CodePage, CharactersOutsideGbkSurviveTheRoundTrip) {
    // The '?' check catches a converter that substitutes a character instead of encoding it, which
    // the round trip alone might not show.
    for (const std::string text : {"😀", "한국어", "𠀀", "a😀b한c"}) {
        const std::string ansi = utf8ToAnsi(text);
        EXPECT_EQ(ansiToUtf8(ansi), text) << text;
        EXPECT_EQ(ansi.find('?'), std::string::npos) << text;
    }
    // Pins the exact four-byte sequences, so the round trip cannot pass through some mapping that
    // merely inverts itself.
    EXPECT_EQ(utf8ToAnsi("😀한"), bytes({0x94, 0x39, 0xFC, 0x36, 0x83, 0x36, 0x84, 0x33}));
}

TEST(CodePage, EveryBmpCharacterRoundTrips) {
    // Starts at 1 because code point 0 converts to an empty string. Surrogates are skipped because
    // they are not characters on their own.
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string ansi = codePointToAnsi(cp);
        ASSERT_FALSE(ansi.empty()) << std::hex << static_cast<unsigned>(cp);
        // glibc leaves a few private-use code points without GB18030 bytes.
        if (ansi == "?" && cp >= 0xE000 && cp <= 0xF8FF)
            continue;
        // Compares against utf8Of rather than against another library conversion, so the two
        // directions cannot share a mistake.
        ASSERT_EQ(ansiToUtf8(ansi), utf8Of(cp)) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(CodePage, InvalidUtf8BecomesReplacementAndKeepsTheRest) {
    // The replacement's encoding is asserted once and then reused to build each expected string.
    const std::string replacement = utf8ToAnsi("\xEF\xBF\xBD");
    ASSERT_EQ(replacement, bytes({0x84, 0x31, 0xA4, 0x37}));
    struct Case {
        std::string input;
        std::string expected;
    };
    // How many replacements a sequence gives depends on where it breaks. The overlong C0 AF gives
    // one per byte, while the cut-short prefix E4 B8 gives one in all, and a following ASCII byte
    // is kept.
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + replacement + "b"},
        {"\xC0\xAF", replacement + replacement},                           // overlong slash
        {"\xED\xA0\x80!", replacement + replacement + replacement + "!"},  // encoded surrogate
        {"\xE4\xB8", replacement},                                         // truncated 中
        {"\xE4\xB8x", replacement + "x"},
        {"ok\xF4\x90\x80\x80", "ok" + replacement + replacement + replacement + replacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToAnsi(c.input), c.expected);
    }
    // An embedded NUL passes through. The three-byte constructor keeps it from ending the literal.
    EXPECT_EQ(utf8ToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, InvalidAnsiBecomesReplacement) {
    EXPECT_EQ(ansiToUtf8(bytes({'a', 0xFF, 'b'})),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ansiToUtf8(bytes({0xD6})), "\xEF\xBF\xBD");  // lead byte at the end
}

TEST(CodePage, SingleUtf16Units) {
    // Zero maps to nothing at all. A lone surrogate half has no character of its own and gives
    // '?'.
    EXPECT_EQ(utf16UnitToAnsi(0), "");
    EXPECT_EQ(utf16UnitToAnsi(u'A'), "A");
    EXPECT_EQ(utf16UnitToAnsi(0x4E2D), bytes({0xD6, 0xD0}));
    EXPECT_EQ(utf16UnitToAnsi(0xD83D), "?");
    EXPECT_EQ(utf16UnitToAnsi(0xDE00), "?");
    EXPECT_EQ(codePointToAnsi(0x1F600), bytes({0x94, 0x39, 0xFC, 0x36}));
    // 0x110000 is one past the last code point.
    EXPECT_EQ(codePointToAnsi(0x110000), "?");
    EXPECT_EQ(codePointToAnsi(0), "");
}

TEST(CodePage, WellFormedCharacterLengths) {
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t length;
    };
    // The cases show that a length of 2 needs a lead from 0x81 to 0xFE followed by a trail from
    // 0x40 to 0xFE other than 0x7F. A length of 4 needs lead, digit, lead, digit. Anything else
    // measures 1, so a stray lead never takes a quote, a newline or the start of the next
    // character.
    const Case cases[] = {
        {"a", 0, 1},
        {bytes({0xD6, 0xD0}), 0, 2},              // 中
        {bytes({0x95, 0x5C}), 0, 2},              // a trail byte with a backslash's value
        {bytes({0x81, 0x40}), 0, 2},              // the lowest trail
        {bytes({0xFE, 0xFE}), 0, 2},              // the highest lead and trail
        {bytes({0x94, 0x39, 0xFC, 0x36}), 0, 4},  // 😀
        {bytes({0x81, '"'}), 0, 1},               // a stray lead before a quote
        {bytes({0x81, 0x7F}), 0, 1},
        {bytes({0x81, 0xFF}), 0, 1},
        {bytes({0x81, 0x0A}), 0, 1},
        {bytes({0x81}), 0, 1},        // a lead byte at the end
        {bytes({0x80, 0x40}), 0, 1},  // 0x80 and 0xFF lead nothing
        {bytes({0xFF, 0x40}), 0, 1},
        {bytes({0x81, 0x30, 0x81}), 0, 1},  // four bytes cut short
        {bytes({0x81, 0x30, '"', 0x30}), 0, 1},
        {bytes({'x', 0xD6, 0xD0}), 1, 2},
    };
    for (const Case& c : cases) {
        // PrintToString shows the bytes escaped, so a failing case stays readable.
        EXPECT_EQ(wellFormedAnsiLength(c.text, c.at), c.length) << testing::PrintToString(c.text);
    }
}
