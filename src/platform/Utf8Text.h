#pragma once

// Reading UTF-8 a character at a time, and telling the characters that act
// on a display (move the cursor, start a line, reverse the text) from those
// that show themselves. Names from the network carry such characters only
// to mislead, so the front ends escape them and local names replace them.
#include <cstddef>
#include <string_view>

namespace linkhaul::platform {

struct Utf8Char {
    char32_t codePoint = 0;  // the byte itself when not valid
    std::size_t length = 1;  // bytes taken, at least 1
    bool valid = true;       // false for a byte that starts no well-formed sequence
};

// The character that starts at text[i] (i < text.size()): a well-formed
// sequence (no overlong forms, no surrogates, nothing past U+10FFFF), or else
// the one byte, not valid.
[[nodiscard]] Utf8Char utf8CharAt(std::string_view text, std::size_t i);

// C0 controls (U+0000 to U+001F), DEL, C1 controls (U+0080 to U+009F), the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) and the line and paragraph separators (U+2028, U+2029).
[[nodiscard]] bool isDisplayControl(char32_t codePoint);

}  // namespace linkhaul::platform
