/*
 * Builds HttpClients from a TransferSetup, runs single downloads that a stop token can abort, and
 * keeps one client per runner that is rebuilt only when the setup changes.
 */
#include "transfer/TransferClient.h"

#include "http/HttpClient.h"

namespace linkhaul::transfer {

std::unique_ptr<HttpClient> makeTransferClient(const TransferSetup& setup) {
    auto client = std::make_unique<HttpClient>();
    client->initialize(setup.userAgent);
    client->setAutoDefaultHeaders(true);
    client->setCookieMode(1);
    (void)client->setConnectTo(setup.connectTo);
    client->setCaFile(setup.caFile);
    client->setIgnoreCertErrors(setup.ignoreCertErrors);
    (void)client->setTimeouts(setup.connectMs, setup.sendMs, setup.receiveMs);
    client->setProxySettings(setup.proxy);
    for (const FileCookie& cookie : setup.sessionCookies) {
        client->addSessionCookie(cookie);
    }
    (void)client->cookieJarText(setup.jarCookies);
    client->setJarCookieDomains(setup.cookieDomains);
    return client;
}

DownloadOptions downloadOptions(const TransferSetup& setup, std::int64_t from) {
    DownloadOptions options;
    options.from = from;
    options.cookieDomains = setup.cookieDomains;
    return options;
}

DownloadResult downloadUntilStopped(HttpClient& http, const std::string& address,
                                    DownloadSink& sink, const DownloadOptions& options,
                                    std::stop_token stop) {
    DownloadResult result;
    {
        // If stop was requested already, the callback runs at once here, before download is
        // called; otherwise it runs on the thread that requests the stop, while download may be in
        // progress.
        const std::stop_callback abort(stop, [&http] { http.abortTransfers(); });
        result = http.download(address, sink, options);
    }
    // The callback is gone: nothing aborts this client any more until the
    // next download registers it again.
    http.resumeTransfers();
    return result;
}

TransferClients::TransferClients() = default;
TransferClients::~TransferClients() = default;

HttpClient& TransferClients::clientFor(const TransferSetup& setup) {
    // Setups are compared by value, so a later batch with an equal setup keeps this client and
    // whatever it holds, cookies included.
    if (!client_ || setup_ != setup) {
        client_ = makeTransferClient(setup);
        setup_ = setup;
    }
    return *client_;
}

}  // namespace linkhaul::transfer
