// Matching requests to the endpoints that answer them.
#include "RouteTable.h"

namespace linkhaul::sim {

// Exact, case-sensitive comparison; a name with anything added, such as a port, is not stripped
// here and falls to any.
HostRole roleOf(const std::string& host) {
    for (const char* web : WEB_HOSTS) {
        if (host == web)
            return HostRole::web;
    }
    for (const char* download : DOWNLOAD_HOSTS) {
        if (host == download)
            return HostRole::download;
    }
    return HostRole::any;
}

const Route* RouteTable::find(HostRole role, const std::string& method,
                              const std::string& path) const {
    // Routes are tried in the order added and the first passing one wins, so a prefix route added
    // earlier shadows a later exact one; with role any, the route's host role is not checked.
    for (const Route& route : routes_) {
        if (role != HostRole::any && role != route.hosts)
            continue;
        if (method != route.method)
            continue;
        const bool matches =
            route.pathIsPrefix ? path.rfind(route.path, 0) == 0 : path == route.path;
        if (matches)
            return &route;
    }
    return nullptr;
}

}  // namespace linkhaul::sim
