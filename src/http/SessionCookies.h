#pragma once

// The user's own cookies (their logged-in session, loaded from a cookies.txt
// file), kept apart from the cookie jar of cookies the service sets. Whoever
// holds them holds the account, so each goes only where its file says and
// only over HTTPS: a host-only cookie to its exact host, a domain cookie to
// that domain and the hosts below it, on paths below its path; never over
// plain HTTP, Secure flag or not.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/CookieFile.h"

namespace linkhaul {

class SessionCookies {
public:
    // Adds cookie, replacing one of the same name, domain and path.
    void add(FileCookie cookie);
    [[nodiscard]] bool empty() const { return cookies_.empty(); }
    // Every cookie, in the order they were added (to set up another client).
    [[nodiscard]] const std::vector<FileCookie>& all() const { return cookies_; }

    // Whether a cookie named name would go to this request.
    [[nodiscard]] bool sends(std::string_view name, bool https, std::string_view host,
                             std::string_view path) const;
    // "name=value" of every cookie for a request to host and path (path
    // with or without its query), in the order they were added; none unless
    // https.
    [[nodiscard]] std::vector<std::string> pairsFor(bool https, std::string_view host,
                                                    std::string_view path) const;

private:
    [[nodiscard]] static bool matches(const FileCookie& cookie, std::string_view host,
                                      std::string_view path);

    std::vector<FileCookie> cookies_;
};

}  // namespace linkhaul
