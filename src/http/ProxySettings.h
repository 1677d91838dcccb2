#pragma once

// Which proxy a request goes through, decided per request the way curl
// decides it: https_proxy (or HTTPS_PROXY) for https addresses, http_proxy
// for http ones, all_proxy (or ALL_PROXY) for either, and no hosts that
// no_proxy (or NO_PROXY) lists. Upper-case HTTP_PROXY is never read: a web
// server running a CGI program sets it from a request's "Proxy:" header.
//
// Unlike curl, an address on this machine's loopback (localhost, 127.0.0.0/8,
// ::1) never goes through a proxy taken from the environment or the user's
// settings: a proxy elsewhere cannot reach it, and what goes there (a local
// aria2's secret) has no business passing through one.
//
// Proxy credentials (user:password@ in the address) go to curl apart from the
// address and never appear in shown(), describe() or any error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linkhaul {

// One proxy, taken apart.
struct ProxyAddress {
    std::string scheme;  // "http", "https", "socks4", "socks4a", "socks5" or "socks5h"
    std::string host;    // an IPv6 address without its brackets
    std::int32_t port = 0;
    std::string user;  // percent-decoded
    std::string password;

    // scheme://host:port, what curl is given; never the credentials.
    [[nodiscard]] std::string url() const;
    // How messages name the proxy: host:port for an HTTP proxy, else
    // scheme://host:port.
    [[nodiscard]] std::string shown() const;
    bool operator==(const ProxyAddress&) const = default;
};

// Which schemes a proxy address may have.
enum class ProxySchemes {
    // What a user names: http, https and socks5h (names resolved by the proxy).
    Offered,
    // Whatever curl takes from the environment: socks4, socks4a and socks5 too.
    Curl,
};

// Reads [scheme://][user[:password]@]host[:port][/]: without a scheme an HTTP
// proxy, without a port 1080 (443 for https), as curl takes them; user and
// password are percent-decoded. nullopt for anything else: another scheme,
// a path, blanks or control bytes, a bad port or escape.
[[nodiscard]] std::optional<ProxyAddress> parseProxyAddress(std::string_view text,
                                                            ProxySchemes schemes);

// The proxy variables of an environment. Each holds the variable that was
// found, lower case first; a set but empty variable counts as set.
struct ProxyEnvironment {
    struct Variable {
        std::string name;
        std::string value;
    };
    std::optional<Variable> httpProxy;   // http_proxy
    std::optional<Variable> httpsProxy;  // https_proxy, HTTPS_PROXY
    std::optional<Variable> allProxy;    // all_proxy, ALL_PROXY
    std::optional<Variable> noProxy;     // no_proxy, NO_PROXY

    // The process's environment as it is now.
    [[nodiscard]] static ProxyEnvironment read();
};

// Whether noProxy (no_proxy's comma- or blank-separated list) lists host, as
// curl matches it: "*" alone lists every host; a name lists itself and the
// names below it (a leading dot is ignored), without case; an IP address
// lists itself, or a network with /bits.
[[nodiscard]] bool noProxyLists(std::string_view noProxy, std::string_view host);

// localhost, 127.0.0.0/8 or ::1 (also as an IPv4-mapped address).
[[nodiscard]] bool isLoopbackHost(std::string_view host);

// The proxy for one request.
struct ProxyChoice {
    std::optional<ProxyAddress> proxy;  // none: straight to the server
    // Set when a proxy variable holds no usable address: the request must not
    // go out, neither direct nor through a guess. Names the variable only, as
    // its value may hold credentials.
    std::string error;
};

class ProxySettings {
public:
    // The proxy variables of the environment, read for every request.
    [[nodiscard]] static ProxySettings fromEnvironment();
    // Every request straight to its server.
    [[nodiscard]] static ProxySettings direct();
    // One proxy for every request (http, https or socks5h), except the hosts
    // no_proxy lists and loopback ones; "" goes direct. nullopt when the text
    // is no such address.
    [[nodiscard]] static std::optional<ProxySettings> fromUrl(std::string_view url);
    // Every request through proxy, loopback included, whatever no_proxy says.
    [[nodiscard]] static ProxySettings always(ProxyAddress proxy);

    [[nodiscard]] bool usesEnvironment() const { return kind_ == Kind::Environment; }
    [[nodiscard]] bool isDirect() const { return kind_ == Kind::Direct; }
    // The one proxy of fromUrl() or always().
    [[nodiscard]] const std::optional<ProxyAddress>& proxy() const { return proxy_; }
    // For messages: "the environment", "none", or the proxy as shown().
    [[nodiscard]] std::string describe() const;

    // The proxy for a request to host over http or (secure) https.
    [[nodiscard]] ProxyChoice choose(bool secure, std::string_view host,
                                     const ProxyEnvironment& environment) const;
    [[nodiscard]] ProxyChoice choose(bool secure, std::string_view host) const;

    bool operator==(const ProxySettings&) const = default;

private:
    enum class Kind { Environment, Direct, Fixed, Always };
    ProxySettings(Kind kind, std::optional<ProxyAddress> proxy)
        : kind_(kind), proxy_(std::move(proxy)) {}

    Kind kind_ = Kind::Environment;
    std::optional<ProxyAddress> proxy_;
};

}  // namespace linkhaul
