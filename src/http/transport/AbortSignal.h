#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace linkhaul::transport {

class CurlMulti;

// Lets any thread cancel every transfer of a client at once. A transfer
// registers its wait loop while it runs; abort() sets a sticky flag and wakes
// every registered loop, so a blocked send notices within microseconds.
class AbortSignal {
public:
    void abort();
    void resume() { aborted_.store(false); }
    [[nodiscard]] bool aborted() const { return aborted_.load(); }

    // The multi handle a transfer waits in, from its start to its end.
    void attach(CurlMulti& multi);
    void detach(CurlMulti& multi);

private:
    std::atomic<bool> aborted_{false};
    std::mutex mutex_;
    std::vector<CurlMulti*> waiting_;
};

}  // namespace linkhaul::transport
