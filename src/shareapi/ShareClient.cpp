// ShareClient itself: its HTTP client and what it is set to (user agent,
// cookies, certificates, proxy, time-outs, connect-to), the share context,
// and what a transfer takes from it. The requests are in
// ShareClientListing.cpp (opening a share, listing a folder),
// ShareClientAddresses.cpp (download addresses, captchas) and
// ShareClientSave.cpp (saving into the user's netdisk).
#include "shareapi/ShareClient.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "http/CookieFile.h"
#include "http/HttpClient.h"
#include "http/UserAgent.h"
#include "json/JsonValueCodec.h"
#include "shareapi/ErrnoText.h"
#include "shareapi/RequestIds.h"
#include "shareapi/ServiceHosts.h"
#include "shareapi/ServiceRequests.h"
#include "shareapi/ShareSave.h"

namespace linkhaul {

using service::inServiceDomains;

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
    {
        const std::lock_guard wanted(wantedMutex_);
        setup.proxy = wantedProxy_ ? *wantedProxy_ : http_->proxySettings();
    }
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
        const std::lock_guard wanted(wantedMutex_);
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
    const std::lock_guard wanted(wantedMutex_);
    wantedAgent_ = agent.empty() ? std::string(DEFAULT_USER_AGENT) : std::string(agent);
    return true;
}

ShareClient::RequestLock::RequestLock(ShareClient& client) : lock_(client.mutex_) {
    const std::lock_guard wanted(client.wantedMutex_);
    if (client.wantedAgent_) {
        (void)client.http_->useUserAgent(*client.wantedAgent_);
        client.wantedAgent_.reset();
    }
    if (client.wantedProxy_) {
        client.http_->setProxySettings(*client.wantedProxy_);
        client.wantedProxy_.reset();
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
    const std::lock_guard wanted(wantedMutex_);
    wantedProxy_ = proxy;
}

ProxySettings ShareClient::proxy() const {
    {
        const std::lock_guard wanted(wantedMutex_);
        if (wantedProxy_) {
            return *wantedProxy_;
        }
    }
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
