/*
 * Covers four platform helpers with independent cases: Base64 encoding and decoding, random digit
 * strings, the clock reading with its local-time conversion, and the UTF-8 character reader with
 * the display-control test. The RandomDigits and Clock cases depend on real randomness and the
 * system clock. They therefore check ranges, uniqueness and agreement rather than exact values.
 */
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/RandomDigits.h"
#include "platform/Utf8Text.h"

using namespace linkhaul::platform;

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\x00\xFE", 3), "/wD+"},
    };
    // Each pair is checked both ways, so decoding must invert encoding on these inputs, including
    // the bytes 0xFF and 0x00.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), plain);
    }
}

TEST(Base64, LongInputHasNoLineBreaks) {
    // 300 bytes make 100 groups of three, each giving four characters, so the result is 400
    // characters with no padding. An inserted line break would also change the size.
    const std::string encoded = base64Encode(std::string(300, 'x'));
    EXPECT_EQ(encoded.size(), 400u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(Base64, DecodeRejectsMalformedText) {
    // A padding run of the wrong length, a character outside the alphabet and data after padding
    // must each give an empty optional, not partial bytes.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg=="}) {
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    }
}

TEST(RandomDigits, DrawsEveryDigitRoughlyEvenly) {
    EXPECT_EQ(randomDigits(0), "");
    std::array<int, 10> counts{};
    // There are 20000 draws in all, and the bounds allow 20% either way before the spread counts
    // as uneven.
    for (int round = 0; round < 200; ++round) {
        const std::string digits = randomDigits(100);
        ASSERT_EQ(digits.size(), 100u);
        for (char c : digits) {
            ASSERT_TRUE(c >= '0' && c <= '9');
            ++counts[c - '0'];
        }
    }
    for (int n : counts) {
        EXPECT_GT(n, 1600);  // 2000 expected for each digit
        EXPECT_LT(n, 2400);
    }
}

TEST(RandomDigits, CallsInQuickSuccessionDiffer) {
    // Log ids are made of these: two requests in the same millisecond, on
    // one thread or several, must not share one.
    std::set<std::string> seen;
    // A set insertion fails on the first repeat, and the message reports how many draws came
    // before it.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(seen.insert(randomDigits(19)).second) << "repeated after " << i << " calls";
    }
    std::vector<std::future<std::vector<std::string>>> threads;
    for (int t = 0; t < 4; ++t) {
        // std::launch::async puts each lambda on its own thread, so draws made at the same moment
        // on different threads are checked against every earlier draw.
        threads.push_back(std::async(std::launch::async, [] {
            std::vector<std::string> drawn;
            for (int i = 0; i < 500; ++i) {
                drawn.push_back(randomDigits(19));
            }
            return drawn;
        }));
    }
    for (auto& thread : threads) {
        for (const std::string& digits : thread.get()) {
            EXPECT_TRUE(seen.insert(digits).second) << digits;
        }
    }
    // A negative length gives an empty string, like zero.
    EXPECT_EQ(randomDigits(-3), "");
}

TEST(Clock, ReadingIsConsistent) {
    const ClockReading r = readClock();
    EXPECT_GE(r.millisecond, 0);
    EXPECT_LE(r.millisecond, 999);
    // The lower bound only rules out an unset or zero reading, not a wrong clock.
    EXPECT_GT(r.unixSeconds, 1500000000);
    ClockReading again;
    // Converting the same seconds again must reproduce the broken-down fields, so readClock's
    // fields describe the instant in unixSeconds.
    ASSERT_TRUE(localTimeOf(r.unixSeconds, again));
    EXPECT_EQ(again.year, r.year);
    EXPECT_EQ(again.day, r.day);
    EXPECT_EQ(again.second, r.second);
}

// Each character once, whole or as one bad byte: a decision about a
// character (escape it, replace it) can never be dodged by a malformed form.
TEST(Utf8Text, WellFormedCharactersAndLoneBytes) {
    struct Case {
        std::string text;
        char32_t codePoint;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"a", U'a', 1, true},
        {"\xC2\x85", 0x85, 2, true},
        {"\xE2\x80\xAE", 0x202E, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xC0\x9B", 0xC0, 1, false},          // overlong ESC
        {"\xE0\x80\x9B", 0xE0, 1, false},      // overlong ESC
        {"\xED\xA0\x80", 0xED, 1, false},      // surrogate half
        {"\xF4\x90\x80\x80", 0xF4, 1, false},  // past U+10FFFF
        {"\xE2\x80", 0xE2, 1, false},          // cut short
        {"\xE2\x1B\x80", 0xE2, 1, false},      // an ESC inside is not swallowed
        {"\x85", 0x85, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reads only the character at offset 0. On invalid input the length is 1, so a caller
        // advances by one byte, and codePoint holds that byte's value.
        const Utf8Char ch = utf8CharAt(c.text, 0);
        EXPECT_EQ(ch.codePoint, c.codePoint);
        EXPECT_EQ(ch.length, c.length);
        EXPECT_EQ(ch.valid, c.valid);
    }
    // C0 controls, DEL, C1 controls and the bidirectional marks, embeddings, overrides and
    // isolates all count as controls.
    for (const char32_t control : {0x00, 0x1B, 0x1F, 0x7F, 0x80, 0x9F, 0x61C, 0x200E, 0x200F,
                                   0x2028, 0x2029, 0x202A, 0x202E, 0x2066, 0x2069}) {
        EXPECT_TRUE(isDisplayControl(control)) << static_cast<unsigned>(control);
    }
    // These are the neighbours just outside those ranges, together with ordinary visible
    // characters.
    for (const char32_t shown : {0x20, 0x7E, 0xA0, 0x200B, 0x202F, 0x2065, 0x206A, 0x1F600}) {
        EXPECT_FALSE(isDisplayControl(shown)) << static_cast<unsigned>(shown);
    }
}
