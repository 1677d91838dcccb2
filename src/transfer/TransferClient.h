#pragma once

// The HTTP clients transfers run on: each set up from the TransferSetup that
// came with its addresses, apart from the share client, so a transfer never
// waits for a listing nor a listing for a transfer.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "http/Download.h"
#include "shareapi/TransferSetup.h"

namespace linkhaul {
class HttpClient;
}

namespace linkhaul::transfer {

// A client that sends what the share client would: its user agent, mapping,
// certificates, time-outs, proxy and cookies (the service's own only to the
// service's hosts, the user's session only over HTTPS where it belongs).
[[nodiscard]] std::unique_ptr<HttpClient> makeTransferClient(const TransferSetup& setup);

// How a download sends the jar's cookies: to the service's hosts only.
[[nodiscard]] DownloadOptions downloadOptions(const TransferSetup& setup, std::int64_t from);

// One download of address into sink on http, aborted at once by a stop
// request (Aborted).
[[nodiscard]] DownloadResult downloadUntilStopped(HttpClient& http, const std::string& address,
                                                  DownloadSink& sink,
                                                  const DownloadOptions& options,
                                                  std::stop_token stop);

// One runner's client, kept from one file to the next while the setup stays
// the same, so the files of one address batch share connections.
class TransferClients {
public:
    TransferClients();
    ~TransferClients();
    TransferClients(const TransferClients&) = delete;
    TransferClients& operator=(const TransferClients&) = delete;

    // The client for setup, made anew when setup differs from the last one.
    [[nodiscard]] HttpClient& clientFor(const TransferSetup& setup);

private:
    std::optional<TransferSetup> setup_;
    std::unique_ptr<HttpClient> client_;
};

}  // namespace linkhaul::transfer
