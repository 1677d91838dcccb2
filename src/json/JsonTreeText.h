#pragma once

// The one home of reading numbers from texts, and of where a text ends: the
// tree's parse and accessors, JsonBuilder and JsonValueCodec all read through
// these. They never consult the process locale (the Qt front end switches
// LC_NUMERIC to the user's, which would read "0.1" as 0).
#include <cstdint>
#include <cstring>
#include <string_view>

namespace linkhaul::json_text {

// Texts are C-style for parsing, comparing and reading: a zero byte ends them.
[[nodiscard]] inline std::string_view untilZero(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    const void* zero = std::memchr(text.data(), 0, text.size());
    if (zero == nullptr) {
        return text;
    }
    return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
}

// Full-width forms (0xA3 0xA1..0xFE, 0xA1 0xA1) read as their ASCII
// counterparts, then the longest leading decimal number: blanks, an optional
// sign, digits with an optional fraction, an optional exponent. 0 without one.
[[nodiscard]] double textToNumber(std::string_view text);

// Truncation toward zero, clamped to the 64-bit range (NaN gives 0).
[[nodiscard]] std::int64_t truncateToInt64(double value);

// A plain integer text (optional sign, decimal digits, nothing else) that fits
// in 64 bits is read exactly: file ids pass 2^53, where a double would change
// them. Every other text is textToNumber truncated toward zero.
[[nodiscard]] std::int64_t integerFromText(std::string_view text);

}  // namespace linkhaul::json_text
