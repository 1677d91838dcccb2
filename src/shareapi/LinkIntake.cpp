#include "shareapi/LinkIntake.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ServiceHosts.h"

namespace linkhaul {
namespace {

using platform::ansi;

// A code in a message is four letters or digits; one in "pwd=" may be longer,
// but never this long.
constexpr std::size_t CODE_LENGTH = 4;
constexpr std::size_t MAX_PWD_LENGTH = 16;
// Blanks and colons allowed between a label and its code.
constexpr std::size_t MAX_SEPARATORS = 8;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdChar(char c) {
    return isAsciiAlnum(c) || c == '-' || c == '_';
}

// Bytes a link may hold after its id: printable ASCII but the blank and the
// characters that never stand unencoded in an address. A non-ASCII byte (the
// first byte of a Chinese character right after the link) ends it too.
bool isAddressChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) {
        return false;
    }
    for (const char refused : std::string_view("\"<>\\^`{|}")) {
        if (c == refused) {
            return false;
        }
    }
    return true;
}

// Punctuation that ends the sentence around a link rather than the link.
bool isTrailingPunctuation(char c) {
    return std::string_view(".,;:!'\")]").find(c) != std::string_view::npos;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Scheme and host names are compared without case, as addresses treat them.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (lower(text[at + k]) != lower(prefix[k])) {
            return false;
        }
    }
    return true;
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.substr(at, prefix.size()) == prefix;
}

std::size_t skipWhile(std::string_view text, std::size_t at, bool (*keep)(char)) {
    while (at < text.size() && keep(text[at])) {
        ++at;
    }
    return at;
}

// One share link found in a text: where its parts lie.
struct LinkSpan {
    std::size_t begin = 0;
    std::size_t idEnd = 0;    // the scheme, host, path and id: text[begin, idEnd)
    std::size_t end = 0;      // after the query and fragment
    bool initForm = false;    // "/share/init?surl=": the query continues after the id
    bool schemeless = false;  // pasted without "https://", which the link then gets
};

// The share link that starts at text[at], if one does.
std::optional<LinkSpan> linkAt(std::string_view text, std::size_t at) {
    std::size_t i = at;
    bool schemeless = false;
    if (startsWithNoCase(text, i, "https://")) {
        i += 8;
    } else if (startsWithNoCase(text, i, "http://")) {
        i += 7;
    } else if (at == 0 || !isAddressChar(text[at - 1])) {
        // "pan.baidu.com/s/1..." as people type it, but not the tail of some
        // other host ("xpan.baidu.com") or address.
        schemeless = true;
    } else {
        return std::nullopt;
    }
    bool hostFound = false;
    for (const std::string_view host : {hosts::SHARE_WEB_HOST, hosts::ALTERNATE_SHARE_WEB_HOST}) {
        if (!hostFound && startsWithNoCase(text, i, host)) {
            i += host.size();
            hostFound = true;
        }
    }
    if (!hostFound) {
        return std::nullopt;
    }
    LinkSpan span;
    span.begin = at;
    span.schemeless = schemeless;
    if (startsWith(text, i, "/s/")) {
        i += 3;
    } else if (startsWith(text, i, "/share/init?surl=")) {
        i += 17;
        span.initForm = true;
    } else {
        return std::nullopt;
    }
    const std::size_t idStart = i;
    span.idEnd = skipWhile(text, idStart, isIdChar);
    if (span.idEnd == idStart) {
        return std::nullopt;
    }
    // The rest of the address: "?..." (or "&..." after surl) and "#...".
    span.end = span.idEnd;
    if (span.end < text.size() &&
        (text[span.end] == (span.initForm ? '&' : '?') || text[span.end] == '#')) {
        span.end = skipWhile(text, span.end, isAddressChar);
    }
    while (span.end > span.idEnd && isTrailingPunctuation(text[span.end - 1])) {
        --span.end;
    }
    return span;
}

std::optional<LinkSpan> firstLink(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += platform::ansiCharLength(text, i)) {
        const char first = lower(text[i]);
        if (first == 'h' || first == hosts::SHARE_WEB_HOST[0] ||
            first == hosts::ALTERNATE_SHARE_WEB_HOST[0]) {
            if (auto span = linkAt(text, i)) {
                return span;
            }
        }
    }
    return std::nullopt;
}

struct LinkParts {
    std::string link;
    std::string pwd;
};

// The link without "pwd" pairs and without the fragment; every other pair is
// kept as it was, so a link without "pwd" comes back byte for byte.
LinkParts splitLink(std::string_view text, const LinkSpan& span) {
    LinkParts parts;
    parts.link = span.schemeless ? "https://" : "";
    parts.link += text.substr(span.begin, span.idEnd - span.begin);
    std::string_view rest = text.substr(span.idEnd, span.end - span.idEnd);
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty()) {
        return parts;
    }
    const char separator = rest.front();  // "?" or, after surl, "&"
    rest.remove_prefix(1);
    std::vector<std::string_view> kept;
    bool pwdSeen = false;
    for (;;) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (startsWith(pair, 0, "pwd=")) {
            if (!pwdSeen) {
                parts.pwd = std::string(pair.substr(4));
                pwdSeen = true;
            }
        } else {
            kept.push_back(pair);
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        parts.link += k == 0 ? separator : '&';
        parts.link += kept[k];
    }
    return parts;
}

bool isPlausibleCode(std::string_view code, std::size_t maxLength) {
    if (code.empty() || code.size() > maxLength) {
        return false;
    }
    for (const char c : code) {
        if (!isAsciiAlnum(c)) {
            return false;
        }
    }
    return true;
}

// The four letters or digits after a label at text[at], if there are.
std::optional<std::string> codeAfterLabel(std::string_view text, std::size_t at) {
    const std::string& wideColon = ansi<"：">();
    const std::string& wideBlank = ansi<"　">();
    std::size_t i = at;
    for (std::size_t n = 0; n < MAX_SEPARATORS && i < text.size(); ++n) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == ':') {
            ++i;
        } else if (startsWith(text, i, wideColon)) {
            i += wideColon.size();
        } else if (startsWith(text, i, wideBlank)) {
            i += wideBlank.size();
        } else {
            break;
        }
    }
    // Exactly four: a longer run of letters and digits is some other word.
    std::size_t end = i;
    while (end < text.size() && end - i <= CODE_LENGTH && isAsciiAlnum(text[end])) {
        ++end;
    }
    if (end - i != CODE_LENGTH) {
        return std::nullopt;
    }
    return std::string(text.substr(i, CODE_LENGTH));
}

std::string labelledCode(std::string_view text) {
    const std::string* const labels[] = {&ansi<"提取码">(), &ansi<"密码">(), &ansi<"访问码">()};
    for (std::size_t i = 0; i < text.size(); i += platform::ansiCharLength(text, i)) {
        for (const std::string* label : labels) {
            if (startsWith(text, i, *label)) {
                if (auto code = codeAfterLabel(text, i + label->size())) {
                    return *code;
                }
            }
        }
    }
    return {};
}

}  // namespace

PastedLink readPastedLink(std::string_view text, std::string_view typedCode) {
    PastedLink pasted;
    pasted.code = std::string(typedCode);
    const std::optional<LinkSpan> span = firstLink(text);
    if (!span) {
        pasted.link = std::string(text);
        return pasted;
    }
    LinkParts parts = splitLink(text, *span);
    pasted.link = std::move(parts.link);
    if (pasted.code.empty()) {
        pasted.code =
            isPlausibleCode(parts.pwd, MAX_PWD_LENGTH) ? std::move(parts.pwd) : labelledCode(text);
    }
    return pasted;
}

}  // namespace linkhaul
