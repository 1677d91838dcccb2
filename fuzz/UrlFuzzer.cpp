// Splitting addresses, and the Location a reply sends to the next one.
//
// The input's first line is an address as a caller hands it to a request;
// the rest are the header lines of a redirect reply to it. The address and
// the absolute Location must each split into parts a connection can use: a
// known scheme, a port in range, a host without separators, a path from "/".
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "http/AsciiText.h"
#include "http/ReplyHeaders.h"
#include "http/UrlParts.h"

namespace {

using linkhaul::UrlParts;
using linkhaul::fuzz::check;
using linkhaul::http::startsWithNoCase;

void checkAddress(const std::string& url) {
    check(startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"),
          "a normalised address has a scheme");
    const UrlParts parts = linkhaul::splitUrl(url);
    check(parts.scheme == "http://" || parts.scheme == "https://", "the scheme is one of two");
    check(parts.port == 80 || parts.port == 443 || (parts.port > 10 && parts.port <= 99999),
          "the port is a default or an explicit one above 10");
    check(parts.host.find_first_of("/:") == std::string::npos, "the host holds no separator");
    check(!parts.path.empty() && parts.path.front() == '/', "the path starts with '/'");
    (void)linkhaul::usableHost(parts.host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [address, headerLines] =
        linkhaul::fuzz::splitAt(linkhaul::fuzz::inputText(data, size), '\n');
    const std::string base = linkhaul::normaliseUrl(address);
    checkAddress(base);

    const std::string block = "HTTP/1.1 302 Found\r\n" + std::string(headerLines);
    const std::string_view location = linkhaul::http::locationValue(block);
    const std::string absolute = linkhaul::absoluteLocation(location, base);
    check(location.empty() == absolute.empty(), "only an absent Location resolves to nothing");
    if (!absolute.empty()) {
        checkAddress(linkhaul::normaliseUrl(absolute));
        check(startsWithNoCase(absolute, "http://") || startsWithNoCase(absolute, "https://"),
              "an absolute Location has a scheme");
    }
    (void)linkhaul::http::declaredLength(block);
    (void)linkhaul::http::headerValue(block, "Content-Type");
    return 0;
}
