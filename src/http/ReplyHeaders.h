#pragma once

// Reading a reply's raw header block: the status line and the header lines,
// each ended by CR LF, as HttpClient keeps them. Names are compared without
// case; values are handed out as they stand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul::http {

// The Content-Length value read as a number; 0 when absent or no number.
[[nodiscard]] std::int64_t declaredLength(std::string_view block);

// "Content-Range: bytes FIRST-LAST/TOTAL" of a partial reply; total is -1
// for "*". nullopt when absent or not of that form (first > last included).
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = -1;
};
[[nodiscard]] std::optional<ContentRange> contentRange(std::string_view block);

// The Content-Length value when it is a plain decimal number; nullopt when
// absent or anything else.
[[nodiscard]] std::optional<std::int64_t> exactLength(std::string_view block);

// The Location value without surrounding blanks; "" when absent.
[[nodiscard]] std::string_view locationValue(std::string_view block);

// The value of the first header line "name:" after the status line, leading
// blanks removed and trailing ones kept; "" when absent.
[[nodiscard]] std::string headerValue(std::string_view block, std::string_view name);

// The cookie text of each "Set-Cookie:" line, in order: up to the line's
// first ";", leading blanks removed. A line without CR LF ends the list.
[[nodiscard]] std::vector<std::string_view> setCookieTexts(std::string_view block);

// The value that a "Set-Cookie: name=" line (or one without the blank) sets,
// up to the line's first ";", blanks kept; "" when absent.
[[nodiscard]] std::string setCookieValue(std::string_view block, std::string_view name);

}  // namespace linkhaul::http
