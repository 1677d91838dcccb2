#pragma once

// What ShareClient's requests have in common, for the files that make them:
// the service's addresses, the pairs its newer endpoints share, and one
// exchange of text.
#include <string>
#include <string_view>

namespace linkhaul {

class HttpClient;
class QueryParams;

namespace service {

// "https://" + host + the path (and first query key) as given.
[[nodiscard]] std::string httpsAddress(const char* host, std::string_view pathAndFirstKey);

// channel=chunlei&web=1&app_id=250528&clienttype=0, the pairs the share
// endpoints of the service's current page end with (tplconfig, transfer,
// taskquery).
void addWebPairs(QueryParams& params);

// One request with no body unless given; the reply as text, "" when no reply
// arrived.
[[nodiscard]] std::string exchangeText(HttpClient& http, std::string_view verb,
                                       std::string_view url, std::string_view body = {});

}  // namespace service
}  // namespace linkhaul
