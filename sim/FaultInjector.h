#pragma once

// The catalogue's faults: which requests get one and how each kind is answered. A new kind
// is a FaultKind (Catalogue.h), its reading in Catalogue.cpp, the endpoints it applies to
// and its answer in FaultInjector.cpp.
#include "Catalogue.h"
#include "ServiceCall.h"

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace linkhaul::sim {

class FaultInjector {
public:
    explicit FaultInjector(std::vector<Fault> faults);

    // Counts the request against every fault that matches it; true when a fault answered it
    // (or will reset the connection), false when the endpoint answers as usual. Faults that
    // change the usual answer get it from answerAsUsual.
    [[nodiscard]] bool apply(const Call& call, httplib::Response& response,
                             const std::function<void()>& answerAsUsual);

    // Cuts injected delays short, so that stopping does not wait for them.
    void stop() { stopping_ = true; }

private:
    void delay(int milliseconds) const;
    // Sends only the first bytes of the body answered (half when not given); then, with a
    // stall time, waits that long before the connection closes.
    void cutShort(httplib::Response& response, std::optional<std::uint64_t> bytes,
                  int stallMs) const;

    std::vector<Fault> faults_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards hits_
    std::vector<int> hits_;
};

}  // namespace linkhaul::sim
