// The HTTP layer's ASCII compare, trimming and number reading.
#include "http/AsciiText.h"

#include <algorithm>

namespace linkhaul::http {

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t findNoCase(std::string_view text, std::string_view what, std::size_t from) {
    // Returning early here keeps the loop bound below from wrapping on short text.
    if (what.empty() || text.size() < what.size()) {
        return std::string_view::npos;
    }
    const char first = asciiLower(what.front());
    // A cheap first-letter test guards the full compare. A from at or past the last possible start
    // runs no iteration and gives npos.
    for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
        if (asciiLower(text[i]) == first && equalsNoCase(text.substr(i, what.size()), what)) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - ('a' - 'A'));
        }
    }
    return out;
}

std::string_view trimLeadingBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view trimBlanks(std::string_view text) {
    text = trimLeadingBlanks(text);
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trimWhitespace(std::string_view text) {
    // Text of only spaces and tabs yields an empty view. Otherwise find_last_not_of cannot fail,
    // since first exists.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // For "\t ab \t", first is 2 and the last kept index is 3, giving "ab".
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

std::int64_t leadingNumber(std::string_view text) {
    text = trimLeadingBlanks(text);
    std::int64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            break;
        }
        // The clamp at each step keeps value at most 10^15, so value * 10 + 9 never overflows; "
        // 42x" gives 42.
        value = std::min<std::int64_t>(value * 10 + (ch - '0'), 1'000'000'000'000'000LL);
    }
    return value;
}

}  // namespace linkhaul::http
