#pragma once

// Saving a share into one's own netdisk: "share/transfer" copies entries of a share into a
// folder of the visitor's netdisk (one per BDUSS value, in memory), and "share/taskquery"
// answers for the saves it runs as jobs. Thread-safe.
#include "Catalogue.h"
#include "ServiceCall.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace linkhaul::sim {

class NetdiskService {
public:
    NetdiskService(NetdiskSettings settings, std::function<std::uint64_t()> requestIds);

    void transfer(Call& call, httplib::Response& response);
    void taskQuery(Call& call, httplib::Response& response);

private:
    struct Netdisk {
        std::map<std::string, bool> paths;  // every file and folder: path -> is a folder
        std::int64_t limit = 0;             // files and folders saves may add
        std::int64_t used = 0;              // files and folders saves added
        std::optional<int> refusal;         // every save answers this
        std::int64_t nextFsId = 0;
    };
    struct Job {
        std::string owner;  // the BDUSS that started it
        int pollsLeft = 0;  // "running" answers before the end; -1: never ends
        nlohmann::json end;
    };

    // The visitor's netdisk, made on first use. Called with the mutex held.
    Netdisk& netdiskOf(const std::string& bduss);

    NetdiskSettings settings_;
    std::function<std::uint64_t()> requestIds_;
    std::mutex mutex_;  // guards the netdisks and the jobs
    std::map<std::string, Netdisk> netdisks_;
    std::map<std::int64_t, Job> jobs_;
    std::int64_t nextTaskId_ = 480'000'000'000'000LL;
};

}  // namespace linkhaul::sim
