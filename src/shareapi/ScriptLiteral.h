#pragma once

// Reading values out of a page's script text: where a bracketed value ends,
// and a JavaScript object literal ("{uk:'1',list:[{a:1,},]}") turned into
// JSON that JsonDocument parses. Page text is ANSI (GB18030) bytes, so a
// multi-byte character is always stepped over whole: its trail byte may be
// "{", "}", "[", "]", a quote or a backslash.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace linkhaul {

// Bounds on what a page may make these readers do.
inline constexpr std::size_t MAX_SCRIPT_VALUE_BYTES = 8 * 1024 * 1024;
inline constexpr int MAX_SCRIPT_DEPTH = 100;

// The length of the object or array that opens at text[0] ("{" or "["),
// through its closing bracket, with strings (double or single quotes) and
// comments stepped over. 0 when text does not open one, or when it does not
// close within MAX_SCRIPT_VALUE_BYTES or nests deeper than MAX_SCRIPT_DEPTH.
[[nodiscard]] std::size_t bracketedLength(std::string_view text);

// The JSON text of the object literal that opens at text[0], or nothing when
// it is not one within the bounds above. The subset pages use: keys unquoted
// (letters, digits, "_", "$"), quoted either way, or numbers; strings in
// double or single quotes with JavaScript's escapes; numbers; true, false,
// null (and undefined, read as null); nested objects and arrays; trailing
// commas; comments. Anything else (an expression, a function, a regular
// expression, hexadecimal numbers) makes it no literal.
[[nodiscard]] std::optional<std::string> scriptObjectToJson(std::string_view text);

}  // namespace linkhaul
