#pragma once

// What a transfer of the service's files takes from the share client that
// asked for their addresses: the same user agent (the download hosts turn
// away another), connect-to mapping, certificates, time-outs and proxy, the
// user's session and the cookies the service set. A transfer runs on a
// client of its own made from this, so a long download never holds the
// share client that listings and address requests use.
//
// The session cookies are the user's secret, as in the share client: they
// go only where SessionCookies sends them and are never shown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/CookieFile.h"
#include "http/ProxySettings.h"

namespace linkhaul {

struct TransferSetup {
    std::string userAgent;
    std::string connectTo;  // "HOST:PORT:TARGET_HOST:TARGET_PORT,..."; "" for none
    std::string caFile;     // "" for the system's authorities alone
    bool ignoreCertErrors = false;
    // Milliseconds; absent: the HTTP client's defaults.
    std::optional<std::int32_t> connectMs;
    std::optional<std::int32_t> sendMs;
    std::optional<std::int32_t> receiveMs;
    ProxySettings proxy = ProxySettings::fromEnvironment();
    std::vector<FileCookie> sessionCookies;
    std::string jarCookies;                  // "a=1; b=2", the cookies the service set
    std::vector<std::string> cookieDomains;  // the only hosts jarCookies go to

    bool operator==(const TransferSetup&) const = default;
};

}  // namespace linkhaul
