/*
 * Shared helpers for ShareClient's request files. They check hosts against the service's names and
 * domains, and build addresses that switch to HTTPS once the HttpClient holds session cookies.
 * They also pull a share's id from a link, append the query pairs the service's endpoints end
 * with, and run one text exchange. Nothing here keeps state: webAddress and secured read the
 * client's session on each call, so addresses built before takeCookies stay on plain HTTP.
 */
#include "shareapi/ServiceRequests.h"

#include "http/AsciiText.h"
#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "http/UrlParts.h"
#include "shareapi/QueryParams.h"
#include "shareapi/RequestIds.h"
#include "shareapi/ServiceHosts.h"

namespace linkhaul::service {
namespace {

// The share id of a "/s/1<id>" address, for a page that asks for the code
// without first redirecting to an address naming "surl=".
std::string surlOfSharePath(std::string_view address) {
    const std::string path = splitUrl(address).path;
    // "/s/1" is four characters, so the id starts at at + 4; "/s/1abc/x" yields "abc", cut at the
    // first '?', '#', '/' or '&'.
    const std::size_t at = path.find("/s/1");
    if (at == std::string::npos) {
        return {};
    }
    const std::string_view id = std::string_view(path).substr(at + 4);
    return std::string(id.substr(0, id.find_first_of("?#/&")));
}

}  // namespace

bool isShareWebHost(std::string_view host) {
    return http::equalsNoCase(host, hosts::SHARE_WEB_HOST) ||
           http::equalsNoCase(host, hosts::ALTERNATE_SHARE_WEB_HOST);
}

bool inServiceDomains(std::string_view host) {
    return hostInAnyDomain(host, hosts::COOKIE_DOMAINS);
}

std::string webAddress(const HttpClient& http, const char* host, std::string_view pathAndFirstKey) {
    return std::string(http.hasSessionCookies() ? "https://" : "http://") + host +
           std::string(pathAndFirstKey);
}

std::string secured(const HttpClient& http, std::string url) {
    if (http.hasSessionCookies() && http::startsWithNoCase(url, "http://") &&
        isShareWebHost(splitUrl(url).host)) {
        url.replace(0, 7, "https://");
    }
    return url;
}

std::string withScheme(std::string_view link) {
    if (http::startsWithNoCase(link, "https://") || http::startsWithNoCase(link, "http://")) {
        return std::string(link);
    }
    return "https://" + std::string(link);
}

std::string shareSurl(std::string_view surlSource, std::string_view address) {
    std::string surl = textAfterLast(surlSource, "surl=");
    // "surl=abc&t=1" keeps "abc"; an empty value falls back to the "/s/1" path of address.
    surl = surl.substr(0, surl.find_first_of("&#"));
    return surl.empty() ? surlOfSharePath(address) : surl;
}

void addCommonTail(QueryParams& params, std::string_view bdstoken) {
    params.addText("bdstoken", bdstoken);
    params.addText("channel", "chunlei");
    params.addText("clienttype", "0");
    params.addText("web", "1");
    params.addText("app_id", "250528");
    // A fresh log id on each call, so no two requests share one.
    params.addText("logid", makeLogId(true));
}

std::string randomT() {
    return "0." + makeLogId(false, 16);
}

std::string idList(const std::vector<std::int64_t>& ids, std::size_t first, std::size_t last) {
    // ids {7, 9} with first 0 and last 2 give "%5B7,9%5D"; first == last gives "%5B%5D". last must
    // not exceed ids.size().
    std::string list = "%5B";
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) {
            list += ',';
        }
        list += std::to_string(ids[i]);
    }
    return list + "%5D";
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty from would match at every position and never end the loop.
    if (from.empty()) {
        return;
    }
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping past the inserted text keeps a to that contains from, such as "a" to "aa", from
        // being matched again.
        pos += to.size();
    }
}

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
                         std::string_view body, std::optional<std::string_view> referer) {
    // A failed open or send returns "", the same as no reply, so callers' parsing fails.
    if (!http.openRequest(verb, url)) {
        return {};
    }
    if (referer) {
        http.setReferer(*referer);
    }
    if (!http.sendText(body)) {
        return {};
    }
    return http.readBodyUtf8();
}

}  // namespace linkhaul::service
