// ShareClient's requests to the service, as the service's own web page makes
// them: opening a share (page, short-link redirect, code check), listing a
// folder page by page, download addresses and captchas. The result texts are
// composed by ShareResultWriter, the entries read by readEntries.
#include "shareapi/ShareClient.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "http/AsciiText.h"
#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "http/UrlParts.h"
#include "http/UserAgent.h"
#include "json/JsonBuilder.h"
#include "json/JsonDocument.h"
#include "json/JsonValueCodec.h"
#include "platform/AnsiText.h"
#include "platform/CodePage.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/QueryParams.h"
#include "shareapi/RequestIds.h"
#include "shareapi/ServiceHosts.h"
#include "shareapi/ServiceRequests.h"
#include "shareapi/ShareEntryReader.h"
#include "shareapi/SharePage.h"
#include "shareapi/ShareResult.h"
#include "shareapi/ShareSave.h"

namespace linkhaul {

namespace {

using platform::ansi;
using service::exchangeText;
using service::httpsAddress;

constexpr std::int32_t LIST_PAGE_SIZE = 100;
constexpr std::int32_t MAX_PAGE_ENTRIES = 10 * LIST_PAGE_SIZE;
constexpr std::size_t MAX_LISTED_ENTRIES = 1'000'000;
// A folder of MAX_LISTED_ENTRIES takes that many full pages and an empty
// one; a server that keeps sending short pages is cut off there.
constexpr int MAX_LIST_PAGES = static_cast<int>(MAX_LISTED_ENTRIES / LIST_PAGE_SIZE) + 1;

bool isShareWebHost(std::string_view host) {
    return http::equalsNoCase(host, hosts::SHARE_WEB_HOST) ||
           http::equalsNoCase(host, hosts::ALTERNATE_SHARE_WEB_HOST);
}

bool inServiceDomains(std::string_view host) {
    return std::any_of(std::begin(hosts::COOKIE_DOMAINS), std::end(hosts::COOKIE_DOMAINS),
                       [&](const char* domain) { return hostInDomain(host, domain); });
}

// The address of one of the service's web endpoints. The service serves
// them over both schemes; once the user's session is loaded only HTTPS
// will do, as the session never goes out in clear.
std::string webAddress(const HttpClient& http, const char* host, std::string_view pathAndFirstKey) {
    return std::string(http.hasSessionCookies() ? "https://" : "http://") + host +
           std::string(pathAndFirstKey);
}

// url (normalised) on a share web host, over HTTPS when the user's session
// is loaded; any other address unchanged.
std::string secured(const HttpClient& http, std::string url) {
    if (http.hasSessionCookies() && http::startsWithNoCase(url, "http://") &&
        isShareWebHost(splitUrl(url).host)) {
        url.replace(0, 7, "https://");
    }
    return url;
}

// A link pasted without its scheme ("pan.baidu.com/s/1...") is the service's
// HTTPS address.
std::string withScheme(std::string_view link) {
    if (http::startsWithNoCase(link, "https://") || http::startsWithNoCase(link, "http://")) {
        return std::string(link);
    }
    return "https://" + std::string(link);
}

// The share id of a "/s/1<id>" address, for a page that asks for the code
// without first redirecting to an address naming "surl=".
std::string surlOfSharePath(std::string_view address) {
    const std::string path = splitUrl(address).path;
    const std::size_t at = path.find("/s/1");
    if (at == std::string::npos) {
        return {};
    }
    const std::string_view id = std::string_view(path).substr(at + 4);
    return std::string(id.substr(0, id.find_first_of("?#/&")));
}

// The share's id as its links name it: the "surl=" value of the address
// that named it, else the id of a "/s/1<id>" address.
std::string shareSurl(std::string_view surlSource, std::string_view address) {
    std::string surl = textAfterLast(surlSource, "surl=");
    surl = surl.substr(0, surl.find_first_of("&#"));
    return surl.empty() ? surlOfSharePath(address) : surl;
}

// The six pairs every API address ends with; an earlier "web" keeps its place.
void addCommonTail(QueryParams& params, std::string_view bdstoken) {
    params.addText("bdstoken", bdstoken);
    params.addText("channel", "chunlei");
    params.addText("clienttype", "0");
    params.addText("web", "1");
    params.addText("app_id", "250528");
    params.addText("logid", makeLogId(true));
}

std::string randomT() {
    return "0." + makeLogId(false, 16);
}

const std::string& tooManyEntries() {
    return ansi<"文件数量超出上限.">();
}

const std::string& listingStopped() {
    return ansi<"读取已停止.">();
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

// Ends the request in flight when a listing's stop comes, and lets requests
// go out again once the listing is over, unless abortTransfers() came
// meanwhile. Lives within one operation, under the client's mutex.
class ShareClient::ListingStop {
public:
    ListingStop(ShareClient& client, const std::stop_token& stop) : client_(client) {
        if (stop.stop_possible()) {
            callback_.emplace(stop, Abort{this});
        }
    }
    ~ListingStop() {
        // Waits for a callback running on the stopping thread.
        callback_.reset();
        if (fired_ && !client_.transfersAborted_) {
            client_.http_->resumeTransfers();
            // An abortTransfers() between the test and the resume stands.
            if (client_.transfersAborted_) {
                client_.http_->abortTransfers();
            }
        }
    }
    ListingStop(const ListingStop&) = delete;
    ListingStop& operator=(const ListingStop&) = delete;

private:
    struct Abort {
        ListingStop* stop;
        void operator()() const {
            stop->fired_ = true;
            stop->client_.http_->abortTransfers();
        }
    };

    ShareClient& client_;
    std::atomic<bool> fired_{false};
    std::optional<std::stop_callback<Abort>> callback_;
};

ShareClient::ShareClient()
    : codec_(std::make_unique<JsonValueCodec>()),
      http_(std::make_unique<HttpClient>()),
      saveJobLimit_(SAVE_JOB_LIMIT) {
    http_->setAutoDefaultHeaders(true);
    http_->setCookieMode(1);
    // What the service sets is its own business; no other host sees it.
    http_->setJarCookieDomains(
        {std::begin(hosts::COOKIE_DOMAINS), std::end(hosts::COOKIE_DOMAINS)});
}

ShareClient::~ShareClient() = default;

std::string ShareClient::makeLogId(bool base64, std::optional<int> digits) const {
    return linkhaul::makeLogId(base64, digits);
}

std::string ShareClient::errnoText(std::int32_t errnoValue) const {
    return linkhaul::errnoText(errnoValue);
}

std::string ShareClient::fetchCaptcha(std::string& image) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    JsonDocument doc;

    QueryParams params;
    params.addText(webAddress(*http_, hosts::SHARE_WEB_HOST, "/api/getcaptcha?prod"), "pan");
    params.addText("web", "1");
    params.addText("t", randomT());
    addCommonTail(params, "null");

    if (!doc.parse(exchangeText(*http_, "GET", params.takeText()))) {
        return result.failed(ansi<"Json解析失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }
    // The token is the one the next download request must send, whether or
    // not its picture arrives.
    context_.vcode_str = doc.textAt("vcode_str");
    // On another host the picture is fetched without any of our cookies.
    const std::string pictureUrl = secured(*http_, normaliseUrl(doc.textAt("vcode_img")));

    std::string picture;
    if (http_->openRequest("GET", pictureUrl) && http_->sendText()) {
        picture = http_->readBody();
    }
    image = std::move(picture);
    return result.succeeded();
}

std::string ShareClient::openShare(ShareEntryList& entries, std::string_view link,
                                   std::optional<std::string_view> code,
                                   const ListingWatch& watch) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    if (watch.stop.stop_requested()) {
        return result.failed(listingStopped());
    }
    const ListingStop stopping(*this, watch.stop);
    JsonDocument doc;

    // Only the service's share pages are opened: a link elsewhere would take
    // the user's session and the share's cookies to whoever runs that host.
    std::string address = withScheme(link);
    if (!isShareWebHost(splitUrl(normaliseUrl(address)).host)) {
        return result.failed(ansi<"链接不是网盘的分享链接.">());
    }
    address = secured(*http_, std::move(address));

    std::string surlSource;
    if (link.find("surl=") != std::string_view::npos) {
        surlSource = address;
    }

    // The short link answers 302 to the address that names the share; that
    // address is needed for the code check, so it is followed by hand, once.
    http_->setFollowRedirects(false);
    std::string page;
    lastPage_.clear();
    if (http_->openRequest("GET", address) && http_->sendText()) {
        if (http_->statusCode() == 302) {
            const std::string location = http_->redirectLocation(true);
            if (!isShareWebHost(splitUrl(normaliseUrl(location)).host)) {
                return result.failed(ansi<"分享链接跳转到了网盘以外的地址.">());
            }
            surlSource = secured(*http_, location);
            page = exchangeText(*http_, "GET", surlSource);
        } else {
            page = http_->readBodyUtf8();
        }
    }
    lastPage_ = page;

    if (page.empty()) {
        return result.failed(ansi<"打开网页失败.">(), http_->lastCause());
    }
    if (page.find(ansi<"页面不存在">()) != std::string::npos) {
        return result.failed(ansi<"页面不存在.">());
    }
    if (page.find(ansi<"链接不存在">()) != std::string::npos) {
        return result.failed(ansi<"链接不存在.">());
    }
    if (page.find(ansi<"入提取密码">()) != std::string::npos) {
        const std::string_view codeText = code.value_or(std::string_view{});
        if (codeText.empty()) {
            return result.failed(ansi<"请输入提取密码.">());
        }
        std::string surl = textAfterLast(surlSource, "surl=");
        if (surl.empty()) {
            // A "/s/1<id>" page may ask for the code itself, with no redirect
            // to an address naming the share: its id is the surl.
            surl = surlOfSharePath(address);
        }

        QueryParams params;
        params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/verify?surl"), surl);
        params.addText("t", makeTimestamp());
        addCommonTail(params, "null");
        const std::string verifyUrl = params.takeText();
        params.addText("pwd", urlEncodeUtf8(codeText));
        params.addText("vcode", "");
        params.addText("vcode_str", "");

        http_->setFollowRedirects(true);
        std::string reply;
        if (http_->openRequest("POST", verifyUrl)) {
            http_->setReferer(surlSource.empty() ? address : surlSource);
            if (http_->sendText(params.takeText())) {
                reply = http_->readBodyUtf8();
            }
        }
        if (!doc.parse(reply)) {
            return result.failed(ansi<"Json解析失败.">(), http_->lastCause());
        }
        const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
        if (errnoValue != 0) {
            return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
        }
        // The check's reply put the share's cookie into the jar; the page
        // fetched with it now carries the data block.
        page = exchangeText(*http_, "GET", httpsAddress(hosts::SHARE_WEB_HOST, "/s/1") + surl);
        lastPage_ = page;
    }

    std::int32_t pageErrno = 0;
    switch (readSharePage(page, MAX_LISTED_ENTRIES, context_, entries, &pageErrno)) {
        case SharePageRead::NoBlock: {
            // A share that is gone says so in words rather than in data.
            const std::string gone = goneShareReason(page);
            if (!gone.empty()) {
                return result.failed(gone);
            }
            return result.failed(ansi<"凭据JSON解析失败.">(), http_->lastCause());
        }
        case SharePageRead::Refused:
            return result.failed(linkhaul::errnoText(pageErrno));
        case SharePageRead::TooManyEntries:
            return result.failed(tooManyEntries());
        case SharePageRead::Read:
            break;
    }
    context_.surl = shareSurl(surlSource, address);
    return result.counted(entries.size());
}

std::string ShareClient::listDirectory(std::string_view dir, ShareEntryList& entries, ListEnd end,
                                       const ListingWatch& watch) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    const ListingStop stopping(*this, watch.stop);
    JsonDocument doc;

    QueryParams params;
    params.addText(webAddress(*http_, hosts::SHARE_WEB_HOST, "/share/list?uk"),
                   std::to_string(context_.uk));
    params.addText("shareid", std::to_string(context_.shareid));
    params.addText("order", "other");
    params.addText("desc", "1");
    params.addText("showempty", "0");
    params.addText("web", "1");
    params.addText("page", "1");
    params.addText("num", std::to_string(LIST_PAGE_SIZE));
    // dir may point into entries, so it is encoded before the list is emptied.
    params.addText("dir", urlEncodeUtf8(dir));
    params.addText("t", randomT());
    addCommonTail(params, context_.bdstoken);
    std::string address = params.takeText();

    entries.clear();
    for (int page = 1;; ++page) {
        if (page > MAX_LIST_PAGES) {
            return result.failed(tooManyEntries());
        }
        if (watch.stop.stop_requested()) {
            return result.failed(listingStopped());
        }
        replaceAll(address, "page=" + std::to_string(page - 1), "page=" + std::to_string(page));
        doc.clear();
        const bool parsed = doc.parse(exchangeText(*http_, "GET", address));
        if (watch.stop.stop_requested()) {
            return result.failed(listingStopped());
        }
        // A refusal (an error status), a reply cut short or none at all is no
        // page of the folder, even where what arrived parses.
        const std::string cause = http_->lastCause();
        if (!parsed) {
            return result.failed(ansi<"凭据JSON解析失败.">(), cause);
        }
        const std::int32_t count = doc.countAt("list");
        const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
        // Read as an empty page, a refusal would end the folder short, as if
        // it held only what came before.
        if (errnoValue != 0 && count == 0) {
            return result.failed(linkhaul::errnoText(errnoValue), cause);
        }
        if (!cause.empty()) {
            return result.failed(ansi<"凭据JSON解析失败.">(), cause);
        }
        if (count == 0) {
            break;
        }
        // Refused before anything of the page is read; the earlier pages stay,
        // as after a page that does not parse.
        if (count > MAX_PAGE_ENTRIES ||
            entries.size() + static_cast<std::size_t>(count) > MAX_LISTED_ENTRIES) {
            return result.failed(tooManyEntries());
        }
        readEntries(doc, "list", count, entries);
        if (watch.progress) {
            watch.progress(entries.size());
        }
        if (end == ListEnd::ShortPage && count < LIST_PAGE_SIZE) {
            break;
        }
    }
    return result.counted(entries.size());
}

std::string ShareClient::requestDownloadLinks(const std::vector<std::int64_t>& ids, bool packed,
                                              std::optional<std::string_view> captchaAnswer,
                                              bool replaceHost) {
    const RequestLock lock(*this);
    ShareResultWriter result(*codec_);
    JsonDocument doc;

    // Today's share pages carry no sign and time stamp; the share's template
    // configuration has them. Asked for once per share, and only here, where
    // they are needed.
    const bool needsSignature = context_.sign.empty() || context_.timestamp == 0;
    if (needsSignature && !context_.surl.empty()) {
        if (std::string failed = fetchSignature(result); !failed.empty()) {
            return failed;
        }
    }

    QueryParams params;
    params.addText(webAddress(*http_, hosts::ALTERNATE_SHARE_WEB_HOST, "/api/sharedownload?sign"),
                   context_.sign);
    params.addText("timestamp", std::to_string(context_.timestamp));
    addCommonTail(params, context_.bdstoken);
    const std::string address = params.takeText();

    JsonBuilder& extra = result.builder();
    extra.reset();
    extra.setMember("sekey", codec_->makeText(http_->jarCookie("BDCLND")));
    const std::string extraText = codec_->toText(extra, true, true, 0);

    std::string fidList = "%5B";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            fidList += ',';
        }
        fidList += std::to_string(ids[i]);
    }
    fidList += "%5D";

    // The answer is user text inside a form body: encoded, so that "&", "="
    // or "%" cannot split or rewrite the other pairs. Letters and digits, the
    // only characters of a real answer, go out unchanged.
    const std::string answer = urlEncodeUtf8(captchaAnswer.value_or(std::string_view{}));

    QueryParams form;
    form.addText("encrypt", "0");
    form.addText("product", "share");
    form.addText("uk", std::to_string(context_.uk));
    form.addText("primaryid", std::to_string(context_.shareid));
    form.addText("vcode_input", answer);
    if (!answer.empty()) {
        form.addText("vcode_str", context_.vcode_str);
    }
    form.addText("extra", extraText);
    form.addText("fid_list", fidList);
    if (packed) {
        form.addText("type", "batch");
    }

    if (!doc.parse(exchangeText(*http_, "POST", address, form.takeText()))) {
        // Spelled "JOSN" as the service's own tooling spells it; callers compare it.
        return result.failed(ansi<"JOSN解析失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }

    std::string links;
    std::size_t addresses = 0;
    const std::int32_t count = doc.countAt("list");
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t node = doc.elementAt("list", 0, i);
        const std::string dlink = doc.textAt("dlink", node);
        if (!links.empty()) {
            links += '|';
        }
        links += dlink;
        addresses += dlink.empty() ? 0 : 1;
    }
    if (links.empty()) {
        links = doc.textAt("dlink");
        addresses = links.empty() ? 0 : 1;
    }
    // One address a file, or one for the packed archive. Fewer would read as
    // success while files went missing without a word.
    const std::size_t wanted = ids.empty() ? 0 : packed ? 1 : ids.size();
    if (addresses < wanted) {
        return result.failed(ansi<"下载链接少于所选文件.">());
    }
    if (replaceHost) {
        replaceAll(links, hosts::FIRST_DOWNLOAD_PREFIX, hosts::REPLACEMENT_DOWNLOAD_PREFIX);
    }
    return result.succeededWithLinks(std::move(links));
}

std::string ShareClient::fetchSignature(ShareResultWriter& result) {
    QueryParams params;
    params.addText(httpsAddress(hosts::SHARE_WEB_HOST, "/share/tplconfig?surl"), context_.surl);
    params.addText("fields", "sign,timestamp");
    service::addWebPairs(params);

    JsonDocument doc;
    if (!doc.parse(exchangeText(*http_, "GET", params.takeText()))) {
        return result.failed(ansi<"获取下载签名失败.">(), http_->lastCause());
    }
    const auto errnoValue = static_cast<std::int32_t>(doc.integerAt("errno"));
    if (errnoValue != 0) {
        return result.failed(linkhaul::errnoText(errnoValue), http_->lastCause());
    }
    std::string sign = doc.textAt("data.sign");
    const std::int64_t timestamp = doc.integerAt("data.timestamp");
    if (sign.empty() || timestamp == 0) {
        return result.failed(ansi<"获取下载签名失败.">(), http_->lastCause());
    }
    context_.sign = std::move(sign);
    context_.timestamp = timestamp;
    return {};
}

TransferSetup ShareClient::transferSetup() const {
    const std::lock_guard lock(mutex_);
    TransferSetup setup;
    setup.userAgent = http_->userAgent();
    setup.connectTo = http_->connectTo();
    setup.caFile = http_->caFile();
    setup.ignoreCertErrors = http_->ignoresCertErrors();
    if (const std::optional<TimeoutValues> timeouts = http_->timeouts()) {
        setup.connectMs = timeouts->connectMs;
        setup.sendMs = timeouts->sendMs;
        setup.receiveMs = timeouts->receiveMs;
    }
    setup.proxy = http_->proxySettings();
    setup.sessionCookies = http_->sessionCookies().all();
    setup.jarCookies = http_->cookieJarText();
    setup.cookieDomains.assign(std::begin(hosts::COOKIE_DOMAINS), std::end(hosts::COOKIE_DOMAINS));
    return setup;
}

std::string ShareClient::lastSharePage() const {
    const std::lock_guard lock(mutex_);
    return lastPage_;
}

std::string ShareClient::userAgent() const {
    {
        const std::lock_guard wanted(agentMutex_);
        if (wantedAgent_) {
            return *wantedAgent_;
        }
    }
    const std::lock_guard lock(mutex_);
    return http_->userAgent();
}

bool ShareClient::setUserAgent(std::string_view agent) {
    if (!agent.empty() && !usableUserAgent(agent)) {
        return false;
    }
    // Kept for the next request rather than set now: an operation in flight
    // holds the client, and a new agent must never wait for it.
    const std::lock_guard wanted(agentMutex_);
    wantedAgent_ = agent.empty() ? std::string(DEFAULT_USER_AGENT) : std::string(agent);
    return true;
}

ShareClient::RequestLock::RequestLock(ShareClient& client) : lock_(client.mutex_) {
    const std::lock_guard wanted(client.agentMutex_);
    if (client.wantedAgent_) {
        (void)client.http_->useUserAgent(*client.wantedAgent_);
        client.wantedAgent_.reset();
    }
}

std::size_t ShareClient::takeCookies(const std::vector<FileCookie>& cookies, std::int64_t now) {
    const std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    for (const FileCookie& cookie : cookies) {
        // A session cookie (0, or -1 as some exporters write it) lasts as
        // long as this program runs.
        const bool expired = cookie.expires > 0 && cookie.expires <= now;
        if (!inServiceDomains(cookie.domain) || expired) {
            continue;
        }
        http_->addSessionCookie(cookie);
        ++taken;
    }
    return taken;
}

bool ShareClient::hasSession() const {
    const std::lock_guard lock(mutex_);
    return http_->hasSessionCookies();
}

ShareContext ShareClient::context() const {
    const std::lock_guard lock(mutex_);
    return context_;
}

void ShareClient::setContext(const ShareContext& context) {
    const std::lock_guard lock(mutex_);
    context_ = context;
}

std::string ShareClient::cookieJarText() const {
    const std::lock_guard lock(mutex_);
    return http_->cookieJarText();
}

bool ShareClient::setConnectTo(std::string_view mapping) {
    const std::lock_guard lock(mutex_);
    return http_->setConnectTo(mapping);
}

std::string ShareClient::connectTo() const {
    const std::lock_guard lock(mutex_);
    return http_->connectTo();
}

void ShareClient::setProxy(const ProxySettings& proxy) {
    const std::lock_guard lock(mutex_);
    http_->setProxySettings(proxy);
}

ProxySettings ShareClient::proxy() const {
    const std::lock_guard lock(mutex_);
    return http_->proxySettings();
}

void ShareClient::setIgnoreCertErrors(bool on) {
    const std::lock_guard lock(mutex_);
    http_->setIgnoreCertErrors(on);
}

void ShareClient::setCaFile(std::string_view path) {
    const std::lock_guard lock(mutex_);
    http_->setCaFile(path);
}

bool ShareClient::setTimeouts(std::optional<std::int32_t> connectMs,
                              std::optional<std::int32_t> sendMs,
                              std::optional<std::int32_t> receiveMs) {
    const std::lock_guard lock(mutex_);
    return http_->setTimeouts(connectMs, sendMs, receiveMs);
}

void ShareClient::abortTransfers() {
    transfersAborted_ = true;
    http_->abortTransfers();
    {
        // Taken, so that a save about to wait sees the flag or the wake.
        const std::lock_guard wait(abortMutex_);
    }
    abortWake_.notify_all();
}

void ShareClient::resumeTransfers() {
    transfersAborted_ = false;
    http_->resumeTransfers();
}

}  // namespace linkhaul
