#pragma once

// Text helpers of the HTTP layer, for the ASCII parts of the protocol (header
// names, schemes, numbers): the one case-insensitive compare, blank trimming
// and leading decimal numbers. Only the letters A-Z and a-z fold; every other
// byte, ANSI ones included, compares exactly.
#include <cstdint>
#include <string>
#include <string_view>

namespace linkhaul::http {

[[nodiscard]] constexpr char asciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

// Control bytes: those below a space, and DEL.
[[nodiscard]] constexpr bool isAsciiControl(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
}
[[nodiscard]] constexpr bool hasAsciiControl(std::string_view text) {
    for (const char ch : text) {
        if (isAsciiControl(ch)) {
            return true;
        }
    }
    return false;
}

[[nodiscard]] bool equalsNoCase(std::string_view a, std::string_view b);
[[nodiscard]] bool startsWithNoCase(std::string_view text, std::string_view prefix);
// The first place at or after from where what stands; npos when it does not,
// or when what is empty.
[[nodiscard]] std::size_t findNoCase(std::string_view text, std::string_view what,
                                     std::size_t from = 0);
[[nodiscard]] std::string upperAscii(std::string_view text);

// Blanks (spaces, not tabs) removed from the front, or from both ends.
[[nodiscard]] std::string_view trimLeadingBlanks(std::string_view text);
[[nodiscard]] std::string_view trimBlanks(std::string_view text);
// Spaces and tabs removed from both ends.
[[nodiscard]] std::string_view trimWhitespace(std::string_view text);

// The decimal value after leading blanks, up to the first non-digit; 0 without
// digits. Saturates at 10^15 rather than overflowing on absurd digit runs.
[[nodiscard]] std::int64_t leadingNumber(std::string_view text);

}  // namespace linkhaul::http
