/*
 * Turns request URLs into their parts and resolves Location values against the address that sent
 * them. splitUrl serves both HttpClient's requests and absoluteLocation's "/..." case, so its port
 * rules also shape redirect targets.
 */
#include "http/UrlParts.h"

#include <algorithm>

#include "http/AsciiText.h"

namespace linkhaul {

std::string normaliseUrl(std::string_view url) {
    if (url.size() < 8 ||
        (!http::startsWithNoCase(url, "https://") && !http::startsWithNoCase(url, "http://"))) {
        return "http://" + std::string(url);
    }
    return std::string(url);
}

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    std::size_t hostStart = 0;
    // Without a recognised scheme the host starts at offset 0 and the scheme is taken as http.
    if (url.size() >= 8 && http::startsWithNoCase(url, "https://")) {
        parts.scheme = "https://";
        hostStart = 8;
    } else if (url.size() >= 8 && http::startsWithNoCase(url, "http://")) {
        parts.scheme = "http://";
        hostStart = 7;
    } else {
        parts.scheme = "http://";
    }
    std::size_t slash = url.find('/', hostStart);
    if (slash == std::string_view::npos) {
        slash = url.size();
    }
    parts.path = slash < url.size() ? std::string(url.substr(slash)) : std::string(1, '/');
    // The port separator is looked for inside the host part only, so a short
    // host never meets the scheme's own colon.
    const std::size_t colon = url.find(':', hostStart);
    std::size_t hostEnd = slash;
    if (colon != std::string_view::npos && colon < slash) {
        const std::int64_t port = http::leadingNumber(url.substr(colon + 1, slash - colon - 1));
        parts.port =
            port <= 10 ? 80 : static_cast<std::int32_t>(std::min<std::int64_t>(port, 99999));
        hostEnd = colon;
    } else {
        parts.port = parts.scheme == "https://" ? 443 : 80;
    }
    if (hostEnd > hostStart) {
        parts.host = std::string(url.substr(hostStart, hostEnd - hostStart));
    }
    return parts;
}

bool usableHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const unsigned char ch : host) {
        // Bytes up to 0x20 cover the blank and every control byte; 0x7F is DEL.
        if (ch == '@' || ch <= 0x20 || ch == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string absoluteLocation(std::string_view location, std::string_view base) {
    if (location.empty()) {
        return {};
    }
    if (location.front() == '/') {
        const UrlParts parts = splitUrl(base);
        return parts.scheme + parts.host + ":" + std::to_string(parts.port) + std::string(location);
    }
    if (http::startsWithNoCase(location, "http://") ||
        http::startsWithNoCase(location, "https://")) {
        return std::string(location);
    }
    // Relative: replace the last path segment. The "//" of the scheme is no
    // segment, so "http://host" gains a "/" first.
    const std::size_t hostStart = base.find("://");
    const std::size_t q = base.rfind('/');
    if (q == std::string_view::npos || (hostStart != std::string_view::npos && q < hostStart + 3)) {
        return std::string(base) + "/" + std::string(location);
    }
    return std::string(base.substr(0, q + 1)) + std::string(location);
}

}  // namespace linkhaul
