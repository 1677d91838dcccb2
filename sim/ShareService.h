#pragma once

// The service's side of every endpoint, for every host name, over any server it is installed
// on: the routes, the web endpoints (share pages, the code check, folder lists, captchas,
// download addresses, tplconfig), with faults, the download hosts and the visitors' own
// netdisks (saving a share) in their own classes.
// Thread-safe: handlers of several connections run at once.
#include "CaptchaTokens.h"
#include "Catalogue.h"
#include "DownloadHosts.h"
#include "FaultInjector.h"
#include "NetdiskService.h"
#include "RouteTable.h"
#include "ServiceCall.h"

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace linkhaul::sim {

class RequestLog;

class ShareService {
public:
    ShareService(Catalogue catalogue, RequestLog& log);

    void install(httplib::Server& server);

    // Cuts injected delays short, so that stopping does not wait for them.
    void stop() { faults_.stop(); }

private:
    void addRoutes();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    void sharePage(Call& call, httplib::Response& response);  // share page and share init
    void tplConfig(Call& call, httplib::Response& response);
    void verify(Call& call, httplib::Response& response);
    void list(Call& call, httplib::Response& response);
    void getCaptcha(Call& call, httplib::Response& response);
    void genImage(Call& call, httplib::Response& response);
    void shareDownload(Call& call, httplib::Response& response);

    [[nodiscard]] const Share* shareById(const std::string& id) const;
    [[nodiscard]] const Share* shareByKeys(const std::string& uk, const std::string& shareId) const;
    [[nodiscard]] std::uint64_t nextRequestId();

    Catalogue catalogue_;
    RequestLog& log_;
    RouteTable routes_;
    FaultInjector faults_;
    DownloadHosts downloads_;
    CaptchaTokens captchas_;
    NetdiskService netdisks_;
    std::atomic<std::uint64_t> requestIds_;

    std::mutex mutex_;                   // guards downloadRequests_
    std::vector<int> downloadRequests_;  // per share, for the "after N" captcha policy
};

}  // namespace linkhaul::sim
