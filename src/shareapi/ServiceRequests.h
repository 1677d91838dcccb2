#pragma once

// What ShareClient's requests have in common, for the files that make them:
// the service's hosts and addresses (HTTPS once the user's session is
// loaded), the pairs its endpoints end with, and one exchange of text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkhaul {

class HttpClient;
class QueryParams;

namespace service {

// pan.baidu.com or yun.baidu.com, letters compared without case.
[[nodiscard]] bool isShareWebHost(std::string_view host);
// host is one of the service's domains or lies below one.
[[nodiscard]] bool inServiceDomains(std::string_view host);

// The address of one of the service's web endpoints. The service serves
// them over both schemes; once the user's session is loaded only HTTPS
// will do, as the session never goes out in clear.
[[nodiscard]] std::string webAddress(const HttpClient& http, const char* host,
                                     std::string_view pathAndFirstKey);
// url (normalised) on a share web host, over HTTPS when the user's session
// is loaded; any other address unchanged.
[[nodiscard]] std::string secured(const HttpClient& http, std::string url);
// A link pasted without its scheme ("pan.baidu.com/s/1...") is the
// service's HTTPS address; a link with one is kept.
[[nodiscard]] std::string withScheme(std::string_view link);
// The share's id as its links name it: the "surl=" value of surlSource,
// else the id of a "/s/1<id>" address (a page may ask for the code itself,
// with no redirect to an address naming the share).
[[nodiscard]] std::string shareSurl(std::string_view surlSource, std::string_view address);

// The six pairs every API address of the page's own requests ends with; an
// earlier "web" keeps its place.
void addCommonTail(QueryParams& params, std::string_view bdstoken);
// "%5B1,2%5D": ids[first, last) as a JSON array, its brackets encoded for
// a form (fid_list, fsidlist).
[[nodiscard]] std::string idList(const std::vector<std::int64_t>& ids, std::size_t first,
                                 std::size_t last);
// "0." and 16 random digits: the "t" of the page's own requests.
[[nodiscard]] std::string randomT();
// Every occurrence of from in text becomes to.
void replaceAll(std::string& text, std::string_view from, std::string_view to);

// "https://" + host + the path (and first query key) as given.
[[nodiscard]] std::string httpsAddress(const char* host, std::string_view pathAndFirstKey);

// channel=chunlei&web=1&app_id=250528&clienttype=0, the pairs the share
// endpoints of the service's current page end with (tplconfig, transfer,
// taskquery).
void addWebPairs(QueryParams& params);

// One request with no body unless given, and the Referer given (if one is);
// the reply as text, "" when no reply arrived.
[[nodiscard]] std::string exchangeText(HttpClient& http, std::string_view verb,
                                       std::string_view url, std::string_view body = {},
                                       std::optional<std::string_view> referer = std::nullopt);

}  // namespace service
}  // namespace linkhaul
