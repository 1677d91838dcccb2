#pragma once

// What the transfer core's tests share: an address source that hands out
// addresses on the scripted loopback server and counts its requests, an
// observer that keeps each file's last value, and the files of a folder.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "transfer/AddressRound.h"
#include "transfer/TransferJob.h"

namespace linkhaul::transfer::policy {

inline const std::string AGENT = "policy-test/1.0";
inline const std::string EXPIRED = R"({"error_code":31360,"error_msg":"url is expired"})";

// Hands out addresses on the scripted server: the first request's are
// /file/first/ID, every later one's /file/fresh/ID. Counts the requests.
class CountingAddresses : public AddressSource {
public:
    explicit CountingAddresses(int port) {
        setup_.userAgent = AGENT;
        setup_.connectTo = "d.pcs.baidu.com:80:127.0.0.1:" + std::to_string(port);
        setup_.proxy = ProxySettings::direct();
    }

    AddressReply addresses(const std::vector<std::int64_t>& ids, std::stop_token) override {
        const std::lock_guard lock(mutex_);
        AddressReply reply;
        reply.end = AddressEnd::Given;
        reply.setup = setup_;
        const std::string kind = asked_++ == 0 ? "first" : "fresh";
        for (const std::int64_t id : ids) {
            reply.addresses.push_back("http://d.pcs.baidu.com/file/" + kind + "/" +
                                      std::to_string(id));
        }
        return reply;
    }

    [[nodiscard]] int asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    TransferSetup setup_;
    int asked_ = 0;
};

// Keeps the latest value of each file and lets a test wait for one.
class Watcher : public TransferObserver {
public:
    void changed(const FileProgress& progress) override {
        {
            const std::lock_guard lock(mutex_);
            FileProgress& known = files_[progress.id];
            if (progress.change > known.change) {
                known = progress;
            }
        }
        wake_.notify_all();
    }

    bool waitFor(JobId id, const std::function<bool(const FileProgress&)>& holds,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, timeout, [&] { return holds(files_[id]); });
    }
    bool waitForState(JobId id, FileState state,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return waitFor(
            id, [state](const FileProgress& p) { return p.state == state; }, timeout);
    }
    [[nodiscard]] FileProgress last(JobId id) {
        const std::lock_guard lock(mutex_);
        return files_[id];
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<JobId, FileProgress> files_;
};

// Every file below dir (by its path relative to dir) with its bytes.
inline std::map<std::string, std::string> folderFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), dir).string()] =
                testsupport::readFile(entry.path());
        }
    }
    return files;
}

}  // namespace linkhaul::transfer::policy
