#pragma once

// One request as the endpoints see it: its host, the endpoint it was routed to, the share
// it names (if any) and its query and form pairs.
#include "Catalogue.h"
#include "RequestPlumbing.h"

#include <httplib.h>

#include <string>
#include <utility>

namespace linkhaul::sim {

struct Call {
    const httplib::Request& request;
    std::string host;      // lower case, without a port
    std::string endpoint;  // the route's name, which faults match
    const Share* share = nullptr;
    Pairs query;
    Pairs form;

    Call(const httplib::Request& r, std::string h)
        : request(r), host(std::move(h)), query(queryOf(r.target)), form(r.body) {}

    // The text after the first "?" of a target.
    [[nodiscard]] static std::string queryOf(const std::string& target) {
        auto q = target.find('?');
        return q == std::string::npos ? "" : target.substr(q + 1);
    }

    [[nodiscard]] bool escapeUnicode() const { return share ? share->escapeUnicode : true; }
    [[nodiscard]] bool escapeSlashes() const { return share ? share->escapeSlashes : true; }
};

}  // namespace linkhaul::sim
