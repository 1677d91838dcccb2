#include "shareapi/ServiceRequests.h"

#include "http/HttpClient.h"
#include "shareapi/QueryParams.h"

namespace linkhaul::service {

std::string httpsAddress(const char* host, std::string_view pathAndFirstKey) {
    return std::string("https://") + host + std::string(pathAndFirstKey);
}

void addWebPairs(QueryParams& params) {
    params.addText("channel", "chunlei");
    params.addText("web", "1");
    params.addText("app_id", "250528");
    params.addText("clienttype", "0");
}

std::string exchangeText(HttpClient& http, std::string_view verb, std::string_view url,
                         std::string_view body) {
    if (!http.openRequest(verb, url)) {
        return {};
    }
    if (!http.sendText(body)) {
        return {};
    }
    return http.readBodyUtf8();
}

}  // namespace linkhaul::service
