#pragma once

// The three process-wide objects every task shares, created once at start-up
// in this order and released in the same order at exit, after every task
// that uses them has ended.
#include <memory>

#include "shareapi/ShareClient.h"
#include "workflow/EntryList.h"
#include "workflow/SectionLock.h"

namespace linkhaul {

class ProcessObjects {
public:
    ProcessObjects()
        : entries(std::make_unique<EntryList>()),
          client(std::make_unique<ShareClient>()),
          lock(std::make_unique<SectionLock>()) {}
    ~ProcessObjects() {
        entries.reset();
        client.reset();
        lock.reset();
    }
    ProcessObjects(const ProcessObjects&) = delete;
    ProcessObjects& operator=(const ProcessObjects&) = delete;

    std::unique_ptr<EntryList> entries;
    std::unique_ptr<ShareClient> client;
    std::unique_ptr<SectionLock> lock;
};

}  // namespace linkhaul
