#pragma once

// The window's downloads: each "下载选中" becomes a queue of transfers with
// the options of that moment, and the queues run one after another on one
// worker of the window's, asking for addresses through the address round
// with the window's captcha prompt. Every file is a row of the board (the
// list the "下载" window shows); pause, resume and cancel take a row, or all
// rows, from any thread. When the window closes its worker is stopped: the
// file in flight keeps its partial file, which the next download of that
// file continues. A download asks for addresses only while the share of its
// files is the one open.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "transfer/TransferJob.h"
#include "workflow/DownloadBoard.h"

namespace linkhaul {

class ShareClient;
class WindowPort;
struct TaskState;

class DownloadSession {
public:
    using Row = DownloadBoard::Row;
    // Runs body on a worker that closing the window stops and joins; false
    // when none can be started (the window is closing).
    using Starter = std::function<bool(std::function<void(std::stop_token)>)>;

    // state (may be null) counts the captcha prompts that wait.
    DownloadSession(ShareClient& client, WindowPort& port, TaskState* state, Starter start);
    // Only once its worker has ended: the starter's owner joins it first.
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    struct Added {
        std::size_t files = 0;    // rows added
        std::size_t skipped = 0;  // files already in the list, not yet done
    };
    // Adds one download (folders to make, files to fetch) and starts it. A
    // file the list holds already, waiting, running or paused, is not added
    // again.
    Added add(std::vector<transfer::TransferRequest> requests,
              const transfer::TransferOptions& options, bool replaceHost);

    // As the queue's: false when the row cannot be paused (resumed,
    // cancelled) now.
    bool pause(Row row);
    bool resume(Row row);
    bool cancel(Row row);
    void pauseAll();
    void resumeAll();
    void cancelAll();

    [[nodiscard]] DownloadBoard& board() { return board_; }

private:
    class Relay;
    class SameShare;
    struct Batch;

    [[nodiscard]] std::pair<Batch*, transfer::JobId> jobOf(Row row) const;
    [[nodiscard]] std::vector<Batch*> batches() const;
    // Makes sure the worker runs, or runs once more when it does.
    void kick();
    void pump(const std::stop_token& stop);

    ShareClient& client_;
    WindowPort& port_;
    TaskState* state_;
    Starter start_;
    DownloadBoard board_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::vector<std::pair<Batch*, transfer::JobId>> rows_;  // by row
    std::map<std::string, Row> rowByFile_;                  // the last row of each local file
    bool pumping_ = false;
    bool more_ = false;
};

}  // namespace linkhaul
