#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/ProxySettings.h"
#include "http/transport/AbortSignal.h"

namespace linkhaul::transport {

class CurlList;
class CurlShare;

// Time-outs in milliseconds; 0 means no limit. send and receive bound the
// time without any progress while the request goes out or the reply comes in.
// As progress resets them, a request also ends once it has taken the three
// together (a connect time-out of 0 counting as curl's own 300 s), unless the
// send or receive time-out is 0.
struct Timeouts {
    std::int32_t connectMs = 15000;
    std::int32_t sendMs = 120000;
    std::int32_t receiveMs = 300000;
};

// The root of all transfers: user agent, time-outs, proxy, connect-to mapping,
// the abort signal and the transport's own cookie store (used only when a
// request asks for automatic cookies).
class Session {
public:
    Session(std::string userAgent, std::shared_ptr<AbortSignal> abort);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] const std::string& userAgent() const { return userAgent_; }
    // For the requests configured from now on.
    void setUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }
    void setTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
    [[nodiscard]] const Timeouts& timeouts() const { return timeouts_; }
    // Which proxy each request goes through; the environment's by default.
    void setProxy(ProxySettings proxy) { proxy_ = std::move(proxy); }
    [[nodiscard]] const ProxySettings& proxy() const { return proxy_; }

    // A PEM file of certificates trusted besides the system's authorities;
    // "" for the system's alone. Starts from LINKHAUL_CA_FILE.
    void setCaFile(std::string path) { caFile_ = std::move(path); }
    [[nodiscard]] const std::string& caFile() const { return caFile_; }

    // Refuses (false, nothing changed) a malformed mapping.
    bool setConnectTo(std::string_view mapping);
    [[nodiscard]] const std::vector<std::string>& connectTo() const { return connectTo_; }
    // The same entries as the list every request hands to curl, built once
    // per mapping rather than per send.
    [[nodiscard]] const CurlList& connectToList() const { return *connectToList_; }

    [[nodiscard]] AbortSignal& abortSignal() { return *abort_; }

    // Puts name=value into the transport's cookie store for url's host.
    bool storeCookie(std::string_view url, std::string_view name, std::string_view value);
    // The share handle holding that store.
    [[nodiscard]] const CurlShare& cookieShare() const { return *cookieShare_; }

private:
    void useConnectTo(std::vector<std::string> entries);

    std::string userAgent_;
    std::shared_ptr<AbortSignal> abort_;
    Timeouts timeouts_;
    ProxySettings proxy_ = ProxySettings::fromEnvironment();
    std::string caFile_;
    std::vector<std::string> connectTo_;
    std::unique_ptr<CurlList> connectToList_;
    std::unique_ptr<CurlShare> cookieShare_;
};

}  // namespace linkhaul::transport
