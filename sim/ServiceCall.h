#pragma once

// One request as the endpoints see it: its host, the endpoint it was routed to, the share
// it names (if any) and its query and form pairs.
#include "Catalogue.h"
#include "Replies.h"
#include "RequestPlumbing.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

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

// How an API handler answers with an error number: reply(errno, message) sets "errno" (and
// "err_msg" when a message is given) in answer and sends it as the call's JSON.
inline auto errnoReplier(const Call& call, httplib::Response& response, nlohmann::json& answer) {
    return [&call, &response, &answer](int errnoValue, const char* message) {
        answer["errno"] = errnoValue;
        if (message)
            answer["err_msg"] = message;
        response.set_content(dumpFor(answer, call.escapeUnicode(), call.escapeSlashes()),
                             "application/json");
    };
}

}  // namespace linkhaul::sim
