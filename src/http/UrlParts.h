#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace linkhaul {

// A request URL taken apart the way HttpClient opens it.
struct UrlParts {
    std::string scheme;  // "http://" or "https://"
    std::string host;
    std::int32_t port = 80;
    std::string path;  // always begins with "/", carries the query
};

// Puts "http://" in front of a URL that starts with neither scheme (letters
// compared without case).
[[nodiscard]] std::string normaliseUrl(std::string_view url);

// Splits a normalised URL. An explicit port of 10 or less becomes 80.
[[nodiscard]] UrlParts splitUrl(std::string_view url);

// A host part we may connect to: not empty, and without "@" (a user part,
// behind which another reader of the URL would find another host), blanks
// or control bytes.
[[nodiscard]] bool usableHost(std::string_view host);

// A Location value made absolute against base, the normalised address that
// answered with it: "/..." gets base's scheme, host and port, a value with a
// scheme stays as it is, and anything else replaces base's last path segment.
// An empty value stays empty.
[[nodiscard]] std::string absoluteLocation(std::string_view location, std::string_view base);

}  // namespace linkhaul
