/*
 * Parses proxy addresses, reads the proxy environment variables and decides, per request, which
 * proxy if any a host goes through. parseProxyAddress takes an optional scheme, optional
 * percent-encoded credentials, a host name or bracketed IPv6 address and an optional port, and the
 * ProxySchemes argument decides whether the SOCKS4 and plain SOCKS5 schemes are allowed.
 * ProxySettings holds one of four kinds. Direct never proxies, Always proxies every host, and
 * Fixed proxies every host except loopback hosts and those that no_proxy lists. Environment
 * applies the same exemptions, then uses https_proxy or http_proxy by scheme and falls back to
 * all_proxy. The environment is read afresh on each choose call that needs it.
 */
#include "http/ProxySettings.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "http/AsciiText.h"

namespace linkhaul {
namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool isHex(char ch) {
    return isDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Expects a character isHex accepted: 'B' gives 'b' - 'a' + 10 = 11.
int hexValue(char ch) {
    return isDigit(ch) ? ch - '0' : (http::asciiLower(ch) - 'a' + 10);
}

// Each "%hh" becomes one byte and anything else is copied as is, so "us%40r" gives "us@r". A "%"
// without two hex digits after it fails the whole value: "a%4" and "a%zz" give nullopt.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // i + 2 must still be inside the text, so a "%" among the last two characters has no room
        // for its digits.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
            return std::nullopt;
        }
        const int byte = hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
        if (byte == 0) {
            return std::nullopt;  // curl takes credentials as C strings
        }
        out.push_back(static_cast<char>(byte));
        // Skips the two hex digits just consumed; the loop's own ++i passes the "%".
        i += 2;
    }
    return out;
}

// Letters, digits, "-", "_" and dots: a host name as a proxy address holds it.
bool isHostName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char ch : host) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!letter && !isDigit(ch) && ch != '-' && ch != '_' && ch != '.') {
            return false;
        }
    }
    return true;
}

// At most five digits are read, so the value cannot overflow before the range check. "080" gives
// 80, "0" and "65536" fail, and a sign or space fails as a non-digit.
std::optional<std::int32_t> readPort(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    std::int32_t port = 0;
    for (const char ch : text) {
        if (!isDigit(ch)) {
            return std::nullopt;
        }
        port = port * 10 + (ch - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// http, https and socks5h are accepted under either argument. socks4, socks4a and socks5 are
// accepted only under ProxySchemes::Curl, which setProxy and the environment variables use;
// fromUrl uses Offered and refuses them.
bool offered(std::string_view scheme, ProxySchemes schemes) {
    if (scheme == "http" || scheme == "https" || scheme == "socks5h") {
        return true;
    }
    return schemes == ProxySchemes::Curl &&
           (scheme == "socks4" || scheme == "socks4a" || scheme == "socks5");
}

// IPv4 address bits of text, in host order.
std::optional<std::uint32_t> ipv4Bits(std::string_view text) {
    // inet_pton needs a NUL-terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

// Bytes in network order, as inet_pton fills them; brackets must already be stripped.
std::optional<std::array<unsigned char, 16>> ipv6Bytes(std::string_view text) {
    const std::string copy(text);
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

// Whether an address entry of no_proxy ("10.0.0.1", "10.0.0.0/8", "::1")
// lists the address host; bits 0 or absent means the whole address.
bool addressListed(std::string_view entry, std::string_view host, bool ipv6) {
    std::uint32_t bits = 0;
    const std::size_t slash = entry.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view digits = entry.substr(slash + 1);
        // A prefix length of more than three characters or with a non-digit makes the entry list
        // nothing.
        if (digits.empty() || digits.size() > 3) {
            return false;
        }
        for (const char ch : digits) {
            if (!isDigit(ch)) {
                return false;
            }
            bits = bits * 10 + static_cast<std::uint32_t>(ch - '0');
        }
        entry = entry.substr(0, slash);
    }
    if (!ipv6) {
        const auto address = ipv4Bits(host);
        const auto network = ipv4Bits(entry);
        if (!address || !network || bits > 32) {
            return false;
        }
        const std::uint32_t mask = bits == 0 || bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> bits);
        return ((*address ^ *network) & mask) == 0;
    }
    const auto address = ipv6Bytes(host);
    const auto network = ipv6Bytes(entry);
    if (!address || !network || bits > 128) {
        return false;
    }
    if (bits == 0) {
        bits = 128;
    }
    // Compares the leading bits one at a time, from the top bit of each byte down, so "fe80::/10"
    // checks all of the first byte and the top two bits of the second.
    for (std::uint32_t bit = 0; bit < bits; ++bit) {
        const std::uint32_t byte = bit / 8;
        const unsigned mask = 0x80u >> (bit % 8);
        if (((*address)[byte] & mask) != ((*network)[byte] & mask)) {
            return false;
        }
    }
    return true;
}

bool nameListed(std::string_view entry, std::string_view host) {
    if (!entry.empty() && entry.back() == '.') {
        entry.remove_suffix(1);
    }
    if (!entry.empty() && entry.front() == '.') {
        entry.remove_prefix(1);
    }
    if (entry.empty() || entry.size() > host.size()) {
        return false;
    }
    if (entry.size() == host.size()) {
        return http::equalsNoCase(entry, host);
    }
    return host[host.size() - entry.size() - 1] == '.' &&
           http::equalsNoCase(entry, host.substr(host.size() - entry.size()));
}

// The lowercase name is tried first and wins even when its value is empty, since getenv then still
// returns non-null. A null upper name means only the lowercase form is read.
std::optional<ProxyEnvironment::Variable> variable(const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        if (name == nullptr) {
            continue;
        }
        if (const char* value = std::getenv(name)) {
            return ProxyEnvironment::Variable{name, value};
        }
    }
    return std::nullopt;
}

ProxyChoice through(const ProxyEnvironment::Variable& variable) {
    ProxyChoice choice;
    // An empty variable means no proxy and no error. Because choose stops at the first variable it
    // finds, an empty https_proxy also keeps all_proxy from being used.
    if (variable.value.empty()) {
        return choice;
    }
    choice.proxy = parseProxyAddress(variable.value, ProxySchemes::Curl);
    if (!choice.proxy) {
        choice.error = variable.name + " holds no usable proxy address";
    }
    return choice;
}

}  // namespace

std::string ProxyAddress::url() const {
    const std::string hostPart = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return scheme + "://" + hostPart + ":" + std::to_string(port);
}

// An http proxy is shown without its scheme, as "proxy:3128"; other schemes are shown in full
// through url().
std::string ProxyAddress::shown() const {
    if (scheme == "http") {
        const std::string hostPart = host.find(':') == std::string::npos ? host : "[" + host + "]";
        return hostPart + ":" + std::to_string(port);
    }
    return url();
}

std::optional<ProxyAddress> parseProxyAddress(std::string_view text, ProxySchemes schemes) {
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Any space, control byte, DEL or non-ASCII byte anywhere fails the whole address, so
        // padded input such as " host:80" is refused rather than trimmed.
        if (byte <= 0x20 || byte >= 0x7F) {
            return std::nullopt;
        }
    }
    ProxyAddress address;
    address.scheme = "http";
    if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) {
        address.scheme.clear();
        for (const char ch : text.substr(0, sep)) {
            address.scheme.push_back(http::asciiLower(ch));
        }
        text.remove_prefix(sep + 3);
    }
    if (!offered(address.scheme, schemes)) {
        return std::nullopt;
    }
    // Nothing after the authority but one "/": no path, query or fragment.
    if (const std::size_t end = text.find_first_of("/?#"); end != std::string_view::npos) {
        if (text.substr(end) != "/") {
            return std::nullopt;
        }
        text = text.substr(0, end);
    }
    // The last "@": a password may hold an unescaped one.
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = text.substr(0, at);
        // The first ':' splits the user from the password. A user cannot hold an unescaped ':',
        // while a password can. Without a colon the password is empty.
        const std::size_t colon = userInfo.find(':');
        auto user = percentDecode(userInfo.substr(0, colon));
        auto password = percentDecode(colon == std::string_view::npos ? std::string_view{}
                                                                      : userInfo.substr(colon + 1));
        if (!user || !password) {
            return std::nullopt;
        }
        address.user = std::move(*user);
        address.password = std::move(*password);
        text.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // A bracketed host must be a valid IPv6 address, and only a ":port" may follow the closing
        // bracket; "[::1]x" and "[::1]:" fail.
        if (close == std::string_view::npos || !ipv6Bytes(text.substr(1, close - 1))) {
            return std::nullopt;
        }
        address.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            portText = rest.substr(1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    } else {
        // An unbracketed IPv6 address splits at its first ':' and then fails, either in isHostName
        // or in readPort.
        const std::size_t colon = text.find(':');
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = text.substr(colon + 1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
        if (!isHostName(address.host)) {
            return std::nullopt;
        }
    }
    if (portText.empty()) {
        address.port = address.scheme == "https" ? 443 : 1080;
    } else if (const auto port = readPort(portText)) {
        address.port = *port;
    } else {
        return std::nullopt;
    }
    return address;
}

ProxyEnvironment ProxyEnvironment::read() {
    ProxyEnvironment environment;
    // Only the lowercase http_proxy is read; the other three also accept their uppercase names.
    environment.httpProxy = variable("http_proxy", nullptr);
    environment.httpsProxy = variable("https_proxy", "HTTPS_PROXY");
    environment.allProxy = variable("all_proxy", "ALL_PROXY");
    environment.noProxy = variable("no_proxy", "NO_PROXY");
    return environment;
}

bool noProxyLists(std::string_view noProxy, std::string_view host) {
    // "*" proxies nothing only when it is the whole value. An entry "*" among others is compared
    // as a name and matches no host.
    if (host.empty() || noProxy.empty()) {
        return false;
    }
    if (noProxy == "*") {
        return true;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) {
        return false;
    }
    // Address hosts are matched only against address entries and names only against name entries,
    // so a name entry never lists an IP host. The trailing dot is stripped from names alone.
    const bool ipv6 = ipv6Bytes(host).has_value();
    const bool ipv4 = !ipv6 && ipv4Bits(host).has_value();
    if (!ipv4 && !ipv6 && host.back() == '.') {
        host.remove_suffix(1);
    }
    std::size_t pos = 0;
    while (pos < noProxy.size()) {
        const std::size_t end = noProxy.find_first_of(", \t", pos);
        const std::string_view entry =
            noProxy.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? noProxy.size() : end + 1;
        if (entry.empty()) {
            continue;
        }
        if (ipv4 || ipv6 ? addressListed(entry, host, ipv6) : nameListed(entry, host)) {
            return true;
        }
    }
    return false;
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Loopback covers "localhost" with or without the final dot, any 127.x.x.x address, ::1 and
    // IPv4-mapped ::ffff:127.x.x.x, but not names under localhost.
    if (http::equalsNoCase(host, "localhost") || http::equalsNoCase(host, "localhost.")) {
        return true;
    }
    if (const auto bits = ipv4Bits(host)) {
        return (*bits >> 24) == 127;
    }
    if (const auto bytes = ipv6Bytes(host)) {
        static constexpr std::array<unsigned char, 16> LOOPBACK{0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 0, 0, 1};
        static constexpr std::array<unsigned char, 12> MAPPED{0, 0, 0, 0, 0,    0,
                                                              0, 0, 0, 0, 0xFF, 0xFF};
        return *bytes == LOOPBACK ||
               (std::memcmp(bytes->data(), MAPPED.data(), MAPPED.size()) == 0 &&
                (*bytes)[12] == 127);
    }
    return false;
}

ProxySettings ProxySettings::fromEnvironment() {
    return ProxySettings(Kind::Environment, std::nullopt);
}

ProxySettings ProxySettings::direct() {
    return ProxySettings(Kind::Direct, std::nullopt);
}

// An empty URL means no proxy, not the environment, and the stricter Offered schemes apply here.
std::optional<ProxySettings> ProxySettings::fromUrl(std::string_view url) {
    if (url.empty()) {
        return direct();
    }
    std::optional<ProxyAddress> proxy = parseProxyAddress(url, ProxySchemes::Offered);
    if (!proxy) {
        return std::nullopt;
    }
    return ProxySettings(Kind::Fixed, std::move(proxy));
}

ProxySettings ProxySettings::always(ProxyAddress proxy) {
    return ProxySettings(Kind::Always, std::move(proxy));
}

std::string ProxySettings::describe() const {
    switch (kind_) {
        case Kind::Environment:
            return "the environment";
        case Kind::Direct:
            return "none";
        default:
            // Only Fixed and Always reach this branch, and their factories always store an
            // address.
            return proxy_->shown();
    }
}

ProxyChoice ProxySettings::choose(bool secure, std::string_view host) const {
    // The environment is read only for the two kinds that consult it. Fixed still needs it for
    // no_proxy.
    return choose(secure, host,
                  kind_ == Kind::Environment || kind_ == Kind::Fixed ? ProxyEnvironment::read()
                                                                     : ProxyEnvironment{});
}

ProxyChoice ProxySettings::choose(bool secure, std::string_view host,
                                  const ProxyEnvironment& environment) const {
    if (kind_ == Kind::Direct) {
        return {};
    }
    // Always returns its proxy before the loopback and no_proxy checks, so even localhost goes
    // through it. setProxy builds this kind.
    if (kind_ == Kind::Always) {
        return {proxy_, {}};
    }
    if (isLoopbackHost(host) ||
        (environment.noProxy && noProxyLists(environment.noProxy->value, host))) {
        return {};
    }
    if (kind_ == Kind::Fixed) {
        return {proxy_, {}};
    }
    const std::optional<ProxyEnvironment::Variable>& own =
        secure ? environment.httpsProxy : environment.httpProxy;
    if (own) {
        return through(*own);
    }
    if (environment.allProxy) {
        return through(*environment.allProxy);
    }
    return {};
}

}  // namespace linkhaul
