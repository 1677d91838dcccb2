/*
 * Holds at most one stop source under mutex_: enter stops the holder and waits on left_ until
 * leave clears it, while stopRunning and the status text share that same mutex.
 */
#include "workflow/ListingSlot.h"

#include <utility>

namespace linkhaul {

void ListingSlot::enter(const std::stop_source& listing, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (running_) {
        running_->request_stop();
    }
    // The wait returns false only when stop comes before the slot empties; the new listing is then
    // stopped too and never takes the slot.
    if (!left_.wait(lock, stop, [this] { return !running_.has_value(); })) {
        std::stop_source(listing).request_stop();
        return;
    }
    running_ = listing;
}

void ListingSlot::leave(const std::stop_source& listing) {
    const std::lock_guard lock(mutex_);
    if (running_ && *running_ == listing) {
        running_.reset();
        left_.notify_all();
    }
}

bool ListingSlot::stopRunning() {
    const std::lock_guard lock(mutex_);
    if (!running_) {
        return false;
    }
    running_->request_stop();
    return true;
}

std::string ListingSlot::shownStatus() const {
    const std::lock_guard lock(mutex_);
    return shownStatus_;
}

void ListingSlot::setShownStatus(std::string status) {
    const std::lock_guard lock(mutex_);
    shownStatus_ = std::move(status);
}

}  // namespace linkhaul
