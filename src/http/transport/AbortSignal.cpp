/*
 * Keeps the multi handles of running transfers under a mutex, so that abort() can wake each one
 * with curl_multi_wakeup. attach and detach bracket each transfer's wait.
 */
#include "http/transport/AbortSignal.h"

#include <algorithm>

#include "http/transport/CurlHandles.h"

namespace linkhaul::transport {

void AbortSignal::abort() {
    // The flag is set before any wakeup, so a woken loop already sees it.
    aborted_.store(true);
    std::lock_guard lock(mutex_);
    for (CurlMulti* multi : waiting_) {
        curl_multi_wakeup(multi->get());
    }
}

void AbortSignal::attach(CurlMulti& multi) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&multi);
}

void AbortSignal::detach(CurlMulti& multi) {
    std::lock_guard lock(mutex_);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &multi), waiting_.end());
}

}  // namespace linkhaul::transport
