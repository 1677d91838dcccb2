#pragma once

// The program's "ANSI" code page is GB18030: a superset of code page 936 in
// which every GBK character keeps its bytes, while characters GBK lacks
// (emoji, Hangul, rare CJK) still survive a round trip.
#include <cstddef>
#include <string>
#include <string_view>

namespace linkhaul::platform {

// UTF-8 to ANSI. Each invalid UTF-8 sequence becomes U+FFFD; the rest of the
// text is kept.
[[nodiscard]] std::string utf8ToAnsi(std::string_view utf8);

// ANSI to UTF-8. A byte that starts no valid GB18030 sequence becomes U+FFFD.
[[nodiscard]] std::string ansiToUtf8(std::string_view ansi);

// One UTF-16 code unit to ANSI: 0, 1 or 2 bytes (4 for the few BMP characters
// outside GBK). U+0000 gives nothing; a lone surrogate gives "?".
[[nodiscard]] std::string utf16UnitToAnsi(char16_t unit);

// One Unicode code point to ANSI (1, 2 or 4 bytes). U+0000 gives nothing; a
// surrogate or a value past U+10FFFF gives "?".
[[nodiscard]] std::string codePointToAnsi(char32_t codePoint);

// Bytes in the ANSI character that starts at text[i]: 1 for ASCII (and for a
// lead byte with nothing after it), 4 when the second byte is a digit and four
// bytes are there, else 2. Stepping by it never lands inside a character, so a
// search for an ASCII byte or an ANSI text cannot match across two characters.
[[nodiscard]] std::size_t ansiCharLength(std::string_view text, std::size_t i);

// Bytes in the well-formed multi-byte character that starts at text[i]: 2 for
// a lead byte (0x81 to 0xFE) and a trail byte (0x40 to 0x7E, 0x80 to 0xFE), 4
// for lead, digit, lead, digit; 1 for anything else (ASCII, a lone lead byte).
// Unlike ansiCharLength it never takes an ASCII byte as a trail byte, so a
// quote or a line break after a stray lead byte stays what it is.
[[nodiscard]] std::size_t wellFormedAnsiLength(std::string_view text, std::size_t i);

// Appends the ANSI bytes of a code point to out; the allocation-free form of
// codePointToAnsi for hot loops.
void appendCodePointAnsi(std::string& out, char32_t codePoint);

// The most bytes one code point takes in ANSI.
inline constexpr std::size_t MAX_ANSI_BYTES = 4;

// Writes the ANSI bytes of a code point to out, which has room for
// MAX_ANSI_BYTES, and returns their number; for decoding in place.
std::size_t writeCodePointAnsi(char32_t codePoint, char* out);

}  // namespace linkhaul::platform
