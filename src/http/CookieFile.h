#pragma once

// Cookies saved in the Netscape cookies.txt format, which browser export
// add-ons, curl (-c) and yt-dlp write: one cookie a line as seven fields
// separated by tabs (domain, include-subdomains TRUE/FALSE, path, secure
// TRUE/FALSE, expiry in Unix seconds with 0 for a session cookie, name,
// value). "#HttpOnly_" before the domain marks an HTTP-only cookie; other
// lines starting with "#" and blank lines are comments. Reading never puts
// a cookie's value into a message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

struct FileCookie {
    std::string domain;  // without "#HttpOnly_" and a leading "."
    // TRUE in the file: the domain and every host below it; FALSE: the
    // domain's exact host alone.
    bool includeSubdomains = true;
    std::string path = "/";
    bool secure = false;  // HTTPS only
    std::string name;
    std::string value;
    std::int64_t expires = 0;  // Unix seconds; 0 for a session cookie

    bool operator==(const FileCookie&) const = default;
};

enum class CookieFileError {
    None,
    Fields,    // not seven tab-separated fields
    Flag,      // a TRUE/FALSE field holds something else
    Expiry,    // the expiry is no whole number
    Domain,    // empty, or holding blanks or control bytes
    Name,      // empty, or holding "=", ";", blanks or control bytes
    Value,     // holding ";" or control bytes, which a Cookie line cannot carry
    TooLarge,  // the text is larger than MAX_COOKIE_FILE_BYTES
    TooMany,   // more than MAX_FILE_COOKIES cookies
};

struct CookieFileRead {
    std::vector<FileCookie> cookies;  // in the file's order
    CookieFileError error = CookieFileError::None;
    std::size_t line = 0;  // 1-based line of the error; 0 when none

    [[nodiscard]] bool ok() const { return error == CookieFileError::None; }
};

// Browser exports of many sites stay far below these.
inline constexpr std::size_t MAX_COOKIE_FILE_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_FILE_COOKIES = 20000;

// The cookies of a whole file's text; on the first malformed line, none and
// that line's number. CR LF line ends and a UTF-8 byte order mark are taken.
[[nodiscard]] CookieFileRead readCookieFile(std::string_view text);

// A message for an error, naming the line but never a value: "line 3: ...".
[[nodiscard]] std::string describeCookieFileError(const CookieFileRead& read);

// True when host is domain or lies under it ("d.pcs.baidu.com" under
// "baidu.com"); letters compare without case.
[[nodiscard]] bool hostInDomain(std::string_view host, std::string_view domain);
// True when host is any of domains or lies under one.
template <typename Domains>
[[nodiscard]] bool hostInAnyDomain(std::string_view host, const Domains& domains) {
    return std::any_of(std::begin(domains), std::end(domains),
                       [&](const auto& domain) { return hostInDomain(host, domain); });
}

}  // namespace linkhaul
