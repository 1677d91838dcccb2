#pragma once

// The process-wide entry list: what the service listed last and the rows of
// Filelist show. A listing replaces it whole, so a task that reads it holds
// a snapshot that no other task changes under it.
#include <memory>
#include <mutex>

#include "shareapi/ShareEntry.h"

namespace linkhaul {

class EntryList {
public:
    [[nodiscard]] std::shared_ptr<const ShareEntryList> snapshot() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }
    void replace(std::shared_ptr<const ShareEntryList> entries) {
        const std::lock_guard lock(mutex_);
        entries_ = std::move(entries);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ShareEntryList> entries_ = std::make_shared<const ShareEntryList>();
};

}  // namespace linkhaul
