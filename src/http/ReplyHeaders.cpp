// Finding headers in a reply's header block by name, without case.
#include "http/ReplyHeaders.h"

#include <optional>

#include "http/AsciiText.h"

namespace linkhaul::http {
namespace {

// A header found at the start of a line of the block, so "Content-Location:"
// is never taken for "Location:".
std::size_t findHeaderLine(std::string_view block, std::string_view nameColon) {
    if (startsWithNoCase(block, nameColon)) {
        return 0;
    }
    const std::string key = "\r\n" + std::string(nameColon);
    const std::size_t at = findNoCase(block, key);
    return at == std::string_view::npos ? at : at + 2;
}

// The rest of the header line whose key was found at keyAt (npos: not
// found); nullopt when the key is absent or its line has no CR LF.
std::optional<std::string_view> lineAfterKey(std::string_view block, std::size_t keyAt,
                                             std::size_t keySize) {
    if (keyAt == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = keyAt + keySize;
    const std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return block.substr(start, end - start);
}

// A whole text of decimal digits as a number; nullopt for anything else or
// a value past 10^18.
std::optional<std::int64_t> plainNumber(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        value = value * 10 + (ch - '0');
    }
    return value;
}

}  // namespace

std::optional<ContentRange> contentRange(std::string_view block) {
    const std::string value = headerValue(block, "Content-Range");
    std::string_view text = trimWhitespace(value);
    if (!startsWithNoCase(text, "bytes ")) {
        return std::nullopt;
    }
    text = trimWhitespace(text.substr(6));
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const auto first = plainNumber(text.substr(0, dash));
    const auto last = plainNumber(text.substr(dash + 1, slash - dash - 1));
    const std::string_view totalText = text.substr(slash + 1);
    const auto total = totalText == "*" ? std::optional<std::int64_t>(-1) : plainNumber(totalText);
    if (!first || !last || !total || *first > *last || (*total >= 0 && *last >= *total)) {
        return std::nullopt;
    }
    return ContentRange{*first, *last, *total};
}

std::optional<std::int64_t> exactLength(std::string_view block) {
    const std::string value = headerValue(block, "Content-Length");
    return plainNumber(trimWhitespace(value));
}

std::int64_t declaredLength(std::string_view block) {
    constexpr std::string_view KEY = "Content-Length:";
    const std::optional<std::string_view> value =
        lineAfterKey(block, findHeaderLine(block, KEY), KEY.size());
    return value ? leadingNumber(*value) : 0;
}

std::string_view locationValue(std::string_view block) {
    constexpr std::string_view KEY = "Location:";
    const std::optional<std::string_view> value =
        lineAfterKey(block, findHeaderLine(block, KEY), KEY.size());
    return value ? trimBlanks(*value) : std::string_view{};
}

std::string headerValue(std::string_view block, std::string_view name) {
    const std::string key = "\r\n" + std::string(name) + ":";
    const std::optional<std::string_view> value =
        lineAfterKey(block, findNoCase(block, key), key.size());
    return value ? std::string(trimLeadingBlanks(*value)) : std::string{};
}

std::vector<std::string_view> setCookieTexts(std::string_view block) {
    constexpr std::string_view KEY = "Set-Cookie:";
    std::vector<std::string_view> cookies;
    std::size_t from = 0;
    while (true) {
        const std::size_t p = findNoCase(block, KEY, from);
        const std::optional<std::string_view> line = lineAfterKey(block, p, KEY.size());
        if (!line) {
            return cookies;
        }
        const std::string_view cookie = line->substr(0, line->find(';'));
        from = p + KEY.size() + cookie.size();
        cookies.push_back(trimLeadingBlanks(cookie));
    }
}

std::string setCookieValue(std::string_view block, std::string_view name) {
    std::string key = "Set-Cookie: " + std::string(name) + "=";
    std::size_t p = findNoCase(block, key);
    if (p == std::string::npos) {
        key = "Set-Cookie:" + std::string(name) + "=";
        p = findNoCase(block, key);
    }
    const std::optional<std::string_view> line = lineAfterKey(block, p, key.size());
    return line ? std::string(line->substr(0, line->find(';'))) : std::string{};
}

}  // namespace linkhaul::http
