#pragma once

// Which endpoint answers a request: by the role of its host, its method and its path. Each
// route names its endpoint (the name faults match), says how the request names its share,
// and holds the handler that answers it. The first matching route wins.
#include "Catalogue.h"
#include "ServiceCall.h"

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace linkhaul::sim {

inline constexpr const char* WEB_HOSTS[] = {"pan.baidu.com", "yun.baidu.com"};
inline constexpr const char* DOWNLOAD_HOSTS[] = {"d.pcs.baidu.com", "qdall01.baidupcs.com"};

// Web hosts serve pages and the API, download hosts the files; other names (127.0.0.1,
// localhost: a browser pointed straight at us) get both.
enum class HostRole { web, download, any };

[[nodiscard]] HostRole roleOf(const std::string& host);

struct Route {
    std::string endpoint;
    HostRole hosts = HostRole::web;  // web or download
    std::string method;              // GET (which HEAD uses too) or POST
    std::string path;
    bool pathIsPrefix = false;
    std::function<const Share*(const Call&)> findShare;  // may be empty: no share
    std::function<void(Call&, httplib::Response&)> answer;
};

class RouteTable {
public:
    void add(Route route) { routes_.push_back(std::move(route)); }

    // The route for a request, or null (a 404 page).
    [[nodiscard]] const Route* find(HostRole role, const std::string& method,
                                    const std::string& path) const;

private:
    std::vector<Route> routes_;
};

}  // namespace linkhaul::sim
