// Percent coding, query and form pairs, header lookups and byte serving for the endpoints.
#include "RequestPlumbing.h"

#include "SimServer.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace linkhaul::sim {

namespace {

// Either letter case is accepted; -1 marks a non-hex character so percentDecode can leave a broken
// escape alone.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "a%2Fb+c" decodes to "a/b c"; "%zz" and a trailing "%4" stay as they are, and a
            // decoded byte may be any value, NUL included.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Upper-case hex, and a space becomes %20 rather than "+": "a b/" gives "a%20b%2F".
std::string percentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Pairs::Pairs(const std::string& text) {
    std::size_t pos = 0;
    // "<=" makes the text after the last "&" a part even when it is empty; empty keys are dropped,
    // a part without "=" gets an empty value, and emplace keeps the first occurrence, so
    // "a=1&a=2&b" gives a = "1", b = "".
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(pos, end - pos);
        std::size_t eq = part.find('=');
        std::string key = percentDecode(part.substr(0, eq));
        std::string raw = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (!key.empty())
            values_.emplace(key, std::make_pair(raw, percentDecode(raw)));
        pos = end + 1;
    }
}

// A missing key and an empty value both give ""; has tells them apart.
std::string Pairs::get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? "" : it->second.second;
}

std::string Pairs::raw(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? "" : it->second.first;
}

bool parseInt(const std::string& text, std::int64_t& value) {
    // The 20-character cap fits "-9223372036854775808"; "+", spaces and a lone "-" fail the digit
    // check, and stoll throws out_of_range for values past 64 bits, which the catch turns into
    // false.
    if (text.empty() || text.size() > 20)
        return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (!std::isdigit(static_cast<unsigned char>(text[j])))
            return false;
    }
    try {
        value = std::stoll(text);
    } catch (...) {
        return false;
    }
    return true;
}

// Scans every captured line of the connection as received rather than httplib's parsed headers; a
// later match overwrites an earlier one, so the last line wins.
std::optional<std::string> rawHeader(const char* name) {
    Connection* connection = currentConnection();
    if (!connection)
        return std::nullopt;
    std::optional<std::string> found;
    for (const auto& [header, value] : rawHeaders(connection->captured)) {
        if (strcasecmp(header.c_str(), name) == 0)
            found = value;
    }
    return found;
}

namespace {

// True when a Cookie header line of the current request holds a cookie called name whose
// value passes the test.
bool anyCookie(const std::string& name, const std::function<bool(const std::string&)>& test) {
    Connection* connection = currentConnection();
    if (!connection)
        return false;
    // Matching on "name=" keeps BDUSS from matching a cookie such as BDUSS_BFESS; the name is
    // compared with case, and only spaces after ";" are skipped.
    const std::string wanted = name + "=";
    for (const auto& [header, line] : rawHeaders(connection->captured)) {
        if (strcasecmp(header.c_str(), "cookie") != 0)
            continue;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t end = line.find(';', pos);
            if (end == std::string::npos)
                end = line.size();
            std::string part = line.substr(pos, end - pos);
            std::size_t start = part.find_first_not_of(' ');
            if (start != std::string::npos && part.compare(start, wanted.size(), wanted) == 0 &&
                test(part.substr(start + wanted.size())))
                return true;
            pos = end + 1;
        }
    }
    return false;
}

}  // namespace

bool requestHasCookie(const std::string& name, const std::string& value) {
    return anyCookie(name, [&value](const std::string& found) { return found == value; });
}

bool requestHasCookieNamed(const std::string& name) {
    return anyCookie(name, [](const std::string& found) { return !found.empty(); });
}

std::string requestCookie(const std::string& name) {
    std::string value;
    // The test passes only on a non-empty value, so an empty "BDUSS=" is passed over for a later
    // one; if every match is empty, value ends as "".
    anyCookie(name, [&value](const std::string& found) {
        value = found;
        return !found.empty();
    });
    return value;
}

std::string takeAbsoluteForm(httplib::Request& request) {
    std::string& path = request.path;
    std::size_t schemeEnd = 0;
    for (const char* scheme : {"http://", "https://"}) {
        const std::size_t length = std::strlen(scheme);
        if (path.size() >= length && strncasecmp(path.c_str(), scheme, length) == 0)
            schemeEnd = length;
    }
    if (schemeEnd == 0)
        return {};
    const std::size_t slash = path.find('/', schemeEnd);
    std::string authority = path.substr(schemeEnd, slash - schemeEnd);
    path = slash == std::string::npos ? "/" : path.substr(slash);
    return authority;
}

std::string httpDate(std::time_t when) {
    std::tm parts{};
    // gmtime_r fills a local struct instead of shared static storage.
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof(text), "%a, %d-%b-%Y %H:%M:%S GMT", &parts);
    return text;
}

std::optional<ByteRange> requestedRange(const std::string& header, std::uint64_t size) {
    const std::string unit = "bytes=";
    // Returns none to have the header ignored and the whole body served, or a range marked
    // unsatisfiable for a 416. With size 1000: "bytes=-200" gives 800-999, "-5000" gives 0-999,
    // "500-2000" gives 500-999, "1000-" and "-0" are unsatisfiable, "5-3" is ignored.
    if (header.compare(0, unit.size(), unit) != 0)
        return std::nullopt;
    std::string rangeText = header.substr(unit.size());
    rangeText.erase(std::remove(rangeText.begin(), rangeText.end(), ' '), rangeText.end());
    auto dash = rangeText.find('-');
    if (rangeText.find(',') != std::string::npos || dash == std::string::npos)
        return std::nullopt;  // several ranges: the whole body is a valid answer
    std::string from = rangeText.substr(0, dash);
    std::string to = rangeText.substr(dash + 1);
    auto number = [](const std::string& text, std::uint64_t& value) {
        // 19 digits stay below 2^64, so stoull cannot throw here.
        if (text.empty() || text.size() > 19 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoull(text);
        return true;
    };
    ByteRange range;
    if (from.empty()) {
        std::uint64_t suffix = 0;
        if (!number(to, suffix))
            return std::nullopt;
        if (suffix == 0 || size == 0) {
            range.satisfiable = false;
            return range;
        }
        range.first = suffix >= size ? 0 : size - suffix;
        range.last = size - 1;
        return range;
    }
    if (!number(from, range.first))
        return std::nullopt;
    if (to.empty()) {
        // On an empty body an open end gives last 0, and first >= 0 = size then makes it
        // unsatisfiable.
        range.last = size == 0 ? 0 : size - 1;
    } else if (!number(to, range.last) || range.last < range.first) {
        return std::nullopt;
    }
    if (range.first >= size) {
        range.satisfiable = false;
        return range;
    }
    range.last = std::min(range.last, size - 1);
    return range;
}

void serveBytes(httplib::Response& response, std::uint64_t size, const std::string& contentType,
                ByteSource fill, std::uint64_t bytesPerSecond) {
    // The Range header comes from the raw request lines; without one the body is served whole with
    // status 200.
    const std::string rangeHeader = rawHeader("Range").value_or("");
    response.set_header("Accept-Ranges", "bytes");
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (auto range = requestedRange(rangeHeader, size)) {
        if (!range->satisfiable) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        first = range->first;
        // An inclusive range, so 500-999 is 500 bytes.
        length = range->last - range->first + 1;
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                 std::to_string(range->last) + "/" +
                                                 std::to_string(size));
    }
    if (length == 0) {
        // cpp-httplib takes a zero-length provider for an endless chunked one.
        response.set_content("", contentType);
        return;
    }
    using Clock = std::chrono::steady_clock;
    // httplib gives offsets from the start of the served part, so first shifts them to body
    // offsets; each call sends at most 64 KiB, and returning the write's result lets a failed
    // write end the body.
    response.set_content_provider(
        static_cast<size_t>(length), contentType,
        [first, fill = std::move(fill), rate = bytesPerSecond,
         started = std::optional<Clock::time_point>()](size_t offset, size_t chunkLength,
                                                       httplib::DataSink& sink) mutable {
            char chunk[65536];
            size_t n = std::min(chunkLength, sizeof(chunk));
            if (rate > 0) {
                // About twenty pieces a second, each sent once the rate allows the bytes
                // before it.
                n = std::min<size_t>(n, std::max<std::uint64_t>(1, rate / 20));
                if (!started)
                    started = Clock::now();
                std::this_thread::sleep_until(
                    *started +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                        static_cast<double>(offset) / static_cast<double>(rate))));
            }
            fill(first + offset, chunk, n);
            return sink.write(chunk, n);
        });
}

}  // namespace linkhaul::sim
