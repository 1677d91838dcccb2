/*
 * Keeps the user's file cookies in the order added and decides which of them a request carries.
 * add replaces an entry with the same name and path and a domain equal without case. sends and
 * pairsFor both go through matches, which needs a host match (exact, or hostInDomain for a domain
 * cookie) and a path match, and both answer nothing unless the request is HTTPS.
 */
#include "http/SessionCookies.h"

#include <algorithm>

#include "http/AsciiText.h"

namespace linkhaul {
namespace {

// A path matches a cookie's path when it is that path or lies below it.
bool pathMatches(std::string_view cookiePath, std::string_view path) {
    // The query and fragment are cut first, and an empty path stands for "/". Example with cookie
    // path "/a": "/a/b?x" matches and "/ab" does not; cookie path "/a/" matches "/a/x".
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) {
        path = "/";
    }
    if (!path.starts_with(cookiePath)) {
        return false;
    }
    return path.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           path[cookiePath.size()] == '/';
}

}  // namespace

void SessionCookies::add(FileCookie cookie) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const FileCookie& known) {
        // Names and paths compare with case, domains without it.
        return known.name == cookie.name && http::equalsNoCase(known.domain, cookie.domain) &&
               known.path == cookie.path;
    });
    if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
}

bool SessionCookies::matches(const FileCookie& cookie, std::string_view host,
                             std::string_view path) {
    const bool hostMatches = cookie.includeSubdomains ? hostInDomain(host, cookie.domain)
                                                      : http::equalsNoCase(host, cookie.domain);
    return hostMatches && pathMatches(cookie.path, path);
}

bool SessionCookies::sends(std::string_view name, bool https, std::string_view host,
                           std::string_view path) const {
    // https is tested first, so no cookie is looked at for a plain HTTP request.
    return https && std::any_of(cookies_.begin(), cookies_.end(), [&](const FileCookie& cookie) {
               return cookie.name == name && matches(cookie, host, path);
           });
}

std::vector<std::string> SessionCookies::pairsFor(bool https, std::string_view host,
                                                  std::string_view path) const {
    std::vector<std::string> pairs;
    if (!https) {
        return pairs;
    }
    for (const FileCookie& cookie : cookies_) {
        if (matches(cookie, host, path)) {
            pairs.push_back(cookie.name + "=" + cookie.value);
        }
    }
    return pairs;
}

}  // namespace linkhaul
