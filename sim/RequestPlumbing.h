#pragma once

// The HTTP plumbing every endpoint shares: percent coding, the pairs of a query or form,
// strict integers, the raw header lines of the request being answered, cookie dates, and
// serving a body of bytes with one Range honoured.
#include <httplib.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace linkhaul::sim {

// Form and query decoding: "+" is a space, %XX a byte; a broken escape stays as it is.
[[nodiscard]] std::string percentDecode(const std::string& text);
// Everything but letters, digits and "-._~" as %XX.
[[nodiscard]] std::string percentEncode(const std::string& text);

// The pairs of a query or form body: key -> (raw value, decoded value); the first
// occurrence of a key wins.
class Pairs {
public:
    explicit Pairs(const std::string& text);

    [[nodiscard]] bool has(const std::string& key) const { return values_.count(key) != 0; }
    [[nodiscard]] std::string get(const std::string& key) const;
    [[nodiscard]] std::string raw(const std::string& key) const;

private:
    std::map<std::string, std::pair<std::string, std::string>> values_;
};

// A request target in absolute form ("http://host:port/path?query"), as clients of a forward
// proxy send it: strips the scheme and the host from the request's path and gives the host
// (with its port, if any). "" for a target in the usual form, which is left as it is.
[[nodiscard]] std::string takeAbsoluteForm(httplib::Request& request);

// A decimal integer with an optional "-", nothing else, that fits 64 bits.
[[nodiscard]] bool parseInt(const std::string& text, std::int64_t& value);

// The value of the last header line of the current request with this name (letters
// compared without case), as received; none outside a request or without such a line.
[[nodiscard]] std::optional<std::string> rawHeader(const char* name);

// True when a Cookie header line of the current request holds name=value exactly.
[[nodiscard]] bool requestHasCookie(const std::string& name, const std::string& value);
// True when a Cookie header line of the current request holds name with a non-empty value.
[[nodiscard]] bool requestHasCookieNamed(const std::string& name);
// The value of the first cookie called name with a value in the current request; "" if none.
[[nodiscard]] std::string requestCookie(const std::string& name);

// A cookie's expiry date ("Thu, 01-Jan-2026 00:00:00 GMT").
[[nodiscard]] std::string httpDate(std::time_t when);

// The one range of a "Range: bytes=..." header, if it holds exactly one well-formed range.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool satisfiable = true;
};
[[nodiscard]] std::optional<ByteRange> requestedRange(const std::string& header,
                                                      std::uint64_t size);

// Fills out[0..n) with the body's bytes from offset on.
using ByteSource = std::function<void(std::uint64_t offset, char* out, std::size_t n)>;

// Answers a body of `size` bytes made by `fill`, honouring one Range of the request. A rate
// above 0 paces the body at that many bytes a second (the connection's thread sleeps between
// pieces, as a download host that paces each connection).
void serveBytes(httplib::Response& response, std::uint64_t size, const std::string& contentType,
                ByteSource fill, std::uint64_t bytesPerSecond = 0);

}  // namespace linkhaul::sim
