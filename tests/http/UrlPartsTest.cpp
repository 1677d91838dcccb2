/*
 * Table-driven checks of normaliseUrl, splitUrl, usableHost and absoluteLocation. Each input is
 * normalised first, and the normalised string is then split, so one table covers both functions on
 * the same URLs.
 */
#include <gtest/gtest.h>

#include "http/UrlParts.h"

namespace linkhaul {
namespace {

// One row gives the input, the normalised URL expected, and the parts splitUrl should return for
// that normalised URL.
struct UrlCase {
    const char* given;
    const char* normalised;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
};

const UrlCase URL_CASES[] = {
    {"host.example/s/1abc", "http://host.example/s/1abc", "http://", "host.example", 80, "/s/1abc"},
    {"HTTPS://Host.example/a?b=1", "HTTPS://Host.example/a?b=1", "https://", "Host.example", 443,
     "/a?b=1"},
    {"Http://host.example/x", "Http://host.example/x", "http://", "host.example", 80, "/x"},
    {"http://host.example:8080/x", "http://host.example:8080/x", "http://", "host.example", 8080,
     "/x"},
    {"http://host.example:5/x", "http://host.example:5/x", "http://", "host.example", 80, "/x"},
    {"https://host.example:0/x", "https://host.example:0/x", "https://", "host.example", 80, "/x"},
    {"https://host.example:11/x", "https://host.example:11/x", "https://", "host.example", 11,
     "/x"},
    {"https://host.example:8443", "https://host.example:8443", "https://", "host.example", 8443,
     "/"},
    {"http://host.example", "http://host.example", "http://", "host.example", 80, "/"},
    {"http://host.example:abc/x", "http://host.example:abc/x", "http://", "host.example", 80, "/x"},
    {"http://host.example: 81/x", "http://host.example: 81/x", "http://", "host.example", 81, "/x"},
    // A colon after the path's "/" is no port separator.
    {"http://host.example/a:b", "http://host.example/a:b", "http://", "host.example", 80, "/a:b"},
    // Short hosts keep their name; the scheme's colon is never the separator.
    {"http://a.b/x", "http://a.b/x", "http://", "a.b", 80, "/x"},
    {"abc", "http://abc", "http://", "abc", 80, "/"},
    {"", "http://", "http://", "http", 80, "//"},
    {"http://", "http://http://", "http://", "http", 80, "//"},
};

TEST(HttpUrlParts, NormaliseAndSplit) {
    for (const UrlCase& c : URL_CASES) {
        // One test walks every row, so the trace names the failing input.
        SCOPED_TRACE(c.given);
        const std::string url = normaliseUrl(c.given);
        EXPECT_EQ(url, c.normalised);
        const UrlParts parts = splitUrl(url);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
    }
}

TEST(HttpUrlParts, AbsurdPortDigitsDoNotOverflow) {
    // Twenty-three digits are more than any int holds. The port must come out above the valid
    // range rather than wrapping into a plausible one.
    const UrlParts parts = splitUrl("http://host.example:99999999999999999999999/x");
    EXPECT_EQ(parts.host, "host.example");
    EXPECT_GT(parts.port, 65535);  // refused later when connecting, never wrapped
}

TEST(HttpUrlParts, UsableHosts) {
    // Refused hosts here are the empty host and any host with an '@', a space, CR LF or the 0x7F
    // byte. Letter case is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"host.example", true},
        {"127.0.0.1", true},
        {"Host.Example", true},
        {"", false},
        // A user part: another reader of the URL connects behind the "@".
        {"pan.example@other.example", false},
        {"@other.example", false},
        {"ho st.example", false},
        {"host.example\r\nX-Injected:1", false},
        {"host\x7F.example", false},
    };
    for (const auto& [host, usable] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(usableHost(host), usable);
    }
    // splitUrl keeps the "@" part in the host and does not drop it. Only usableHost refuses such a
    // host, so callers must ask usableHost before connecting.
    EXPECT_EQ(splitUrl("http://a.example@b.example/x").host, "a.example@b.example");
}

TEST(HttpUrlParts, LocationMadeAbsolute) {
    struct LocationCase {
        const char* location;
        const char* base;
        const char* absolute;
    };
    const LocationCase cases[] = {
        {"/right", "http://host.example/a/b", "http://host.example:80/right"},
        {"/x?y=1", "https://host.example:8443/a", "https://host.example:8443/x?y=1"},
        {"HTTP://other.example/z", "http://host.example/a", "HTTP://other.example/z"},
        {"next", "http://host.example/a/b?q=1", "http://host.example/a/next"},
        {"next", "http://host.example", "http://host.example/next"},
        {"", "http://host.example/a", ""},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(absoluteLocation(c.location, c.base), c.absolute);
    }
}

}  // namespace
}  // namespace linkhaul
